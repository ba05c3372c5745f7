#pragma once

// Internal to the shell: the dialogs a page may show ("plugin:dialog|message", "open", "save").
// Each runs over the calling window without blocking the main loop and answers once it closes.

#include "commands/invoke.h"
#include "shell/plugin_call.h"
#include "shell/web_windows.h"

namespace mervalo::shell {

// "open" answers the chosen file's absolute path (a list of them when `multiple` was asked
// for), "save" the path to write; both answer null when the user cancels.
void run_dialog_command(PluginCall const&, WebWindows&, commands::Responder);

}
