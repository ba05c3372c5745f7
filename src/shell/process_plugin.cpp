#include "shell/process_plugin.h"

namespace mervalo::shell {

void run_process_command(PluginCall const& call, platform::Shell& shell, std::function<void()> const& restart,
    commands::Responder respond)
{
    if (call.command == "restart") {
        respond(commands::ok_reply(nullptr));
        return restart();
    }
    if (call.command != "exit")
        return answer_not_found(call, respond);
    // An exit status is one byte; anything the page sends outside it is a plain failure.
    auto const code = integer_arg(call.args, "code").value_or(0);
    respond(commands::ok_reply(nullptr));
    shell.exit(code >= 0 && code <= 255 ? static_cast<int>(code) : 1);
}

}
