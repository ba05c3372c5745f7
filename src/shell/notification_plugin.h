#pragma once

// Internal to the shell: desktop notifications through libnotify ("plugin:notification|notify",
// "is_permission_granted", "request_permission"). A Linux desktop asks no permission for them.

#include "commands/invoke.h"
#include "shell/plugin_call.h"

namespace mervalo::shell {

void run_notification_command(PluginCall const&, commands::Responder);

// Lets go of the notification daemon's connection; for the process's end.
void close_notifications();

}
