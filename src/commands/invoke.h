#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/app_error.h"

namespace mervalo::commands {

// Every invoke is answered exactly once, in the page's wire form:
//   {"ok":true,"value":...}                      the command's answer
//   {"ok":false,"error":{"code":..,"hint":..}}   the command failed
//   {"ok":false,"message":"..."}                 the call was refused before it ran
using Responder = std::move_only_function<void(nlohmann::ordered_json)>;

[[nodiscard]] nlohmann::ordered_json ok_reply(nlohmann::ordered_json value);
[[nodiscard]] nlohmann::ordered_json error_reply(AppError const&);
[[nodiscard]] nlohmann::ordered_json refusal_reply(std::string message);

// What the shell hands each window's call to, after its permission check.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    // False, with the responder dropped unanswered, when the name is not a command; the shell
    // then refuses the call with "Command {} not found". May be called from any thread; the
    // responder may be called from any thread.
    virtual bool dispatch_invoke(std::string_view name, nlohmann::json const& args, Responder) = 0;
};

}
