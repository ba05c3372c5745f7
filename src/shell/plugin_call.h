#pragma once

// Internal to the shell: one call of a page to a shell plug-in ("plugin:<group>|<command>"),
// and the readers of its arguments. A page's arguments are never trusted to have the expected
// kinds: a reader answers its fallback for a value of another kind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/invoke.h"

namespace mervalo::shell {

struct PluginCall {
    // The label of the calling window.
    std::string_view caller;
    std::string_view group;
    std::string_view command;
    nlohmann::json const& args;
};

// Answers the call with the shell's "Command plugin:<group>|<command> not found".
void answer_not_found(PluginCall const&, commands::Responder&);

[[nodiscard]] std::string text_arg(nlohmann::json const& args, char const* key, std::string_view fallback = {});
[[nodiscard]] bool bool_arg(nlohmann::json const& args, char const* key, bool fallback = false);
[[nodiscard]] std::optional<std::int64_t> integer_arg(nlohmann::json const& args, char const* key);
// The object under the key; an empty object when it is absent or no object.
[[nodiscard]] nlohmann::json const& object_arg(nlohmann::json const& args, char const* key);

// A responder that GLib callbacks can hold by copy.
[[nodiscard]] std::shared_ptr<commands::Responder> share(commands::Responder);

}
