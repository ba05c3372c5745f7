/*
 * Passes the page's launch-at-login commands to the shell's hooks: the query answers a boolean, a
 * change answers null or the hook's error text, and other names get the not-found answer.
 */
#include "shell/autostart_plugin.h"

namespace mervalo::shell {

void run_autostart_command(PluginCall const& call, PluginHooks const& hooks, commands::Responder respond)
{
    if (call.command == "is_enabled")
        return respond(commands::ok_reply(hooks.launch_at_login_enabled()));
    if (call.command != "enable" && call.command != "disable")
        return answer_not_found(call, respond);
    auto const changed = hooks.set_launch_at_login(call.command == "enable");
    respond(changed ? commands::ok_reply(nullptr) : commands::refusal_reply(error_detail(changed.error())));
}

}
