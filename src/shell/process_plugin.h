#pragma once

// Internal to the shell: "plugin:process|exit" and "plugin:process|restart". Both end the event
// loop the ordinary way, so that the exit handlers (the flush of a running recording) still run.

#include <functional>

#include "commands/invoke.h"
#include "platform/shell.h"
#include "shell/plugin_call.h"

namespace mervalo::shell {

// `restart` ends the event loop and has the process start again once it has shut down.
void run_process_command(PluginCall const&, platform::Shell&, std::function<void()> const& restart, commands::Responder);

}
