/*
 * Reads a call's JSON arguments without throwing on an absent key or another kind of value, and
 * builds the reply for an unknown command.
 */
#include "shell/plugin_call.h"

#include <fmt/format.h>

#include "shell/command_permissions.h"

namespace mervalo::shell {

void answer_not_found(PluginCall const& call, commands::Responder& respond)
{
    respond(commands::refusal_reply(command_not_found_text(fmt::format("plugin:{}|{}", call.group, call.command))));
}

std::string text_arg(nlohmann::json const& args, char const* key, std::string_view fallback)
{
    // In nlohmann::json, find on a value that is no object gives end(), so such arguments yield
    // the fallback too.
    auto const value = args.find(key);
    return value != args.end() && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

bool bool_arg(nlohmann::json const& args, char const* key, bool fallback)
{
    auto const value = args.find(key);
    return value != args.end() && value->is_boolean() ? value->get<bool>() : fallback;
}

std::optional<std::int64_t> integer_arg(nlohmann::json const& args, char const* key)
{
    auto const value = args.find(key);
    // A number written with a fraction, such as 5.0, is not an integer here and gives none.
    if (value == args.end() || !value->is_number_integer())
        return std::nullopt;
    return value->get<std::int64_t>();
}

nlohmann::json const& object_arg(nlohmann::json const& args, char const* key)
{
    // Static, because the function returns a reference that must outlive the call.
    static nlohmann::json const empty = nlohmann::json::object();
    auto const value = args.find(key);
    return value != args.end() && value->is_object() ? *value : empty;
}

std::shared_ptr<commands::Responder> share(commands::Responder respond)
{
    return std::make_shared<commands::Responder>(std::move(respond));
}

}
