#pragma once

// Internal to the shell: launch at login as the page drives it ("plugin:autostart|enable",
// "disable", "is_enabled").

#include "commands/invoke.h"
#include "shell/plugin_call.h"
#include "shell/plugin_hooks.h"

namespace mervalo::shell {

void run_autostart_command(PluginCall const&, PluginHooks const&, commands::Responder);

}
