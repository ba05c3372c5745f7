/*
 * Builds the three reply shapes of an invoke, in ordered JSON so that "ok" comes first.
 */
#include "commands/invoke.h"

namespace mervalo::commands {

nlohmann::ordered_json ok_reply(nlohmann::ordered_json value)
{
    nlohmann::ordered_json reply;
    reply["ok"] = true;
    reply["value"] = std::move(value);
    return reply;
}

nlohmann::ordered_json error_reply(AppError const& error)
{
    nlohmann::ordered_json reply;
    reply["ok"] = false;
    reply["error"] = app_error_payload(error);
    return reply;
}

// A bare message instead of an error object tells the page that the command never ran.
nlohmann::ordered_json refusal_reply(std::string message)
{
    nlohmann::ordered_json reply;
    reply["ok"] = false;
    reply["message"] = std::move(message);
    return reply;
}

}
