#pragma once

// Internal to the shell: the page's window operations ("plugin:window|<operation>") and the
// broadcast between windows ("plugin:event|emit").

#include <functional>
#include <optional>
#include <string_view>

#include <gtk/gtk.h>

#include "commands/invoke.h"
#include "platform/shell.h"
#include "shell/plugin_call.h"
#include "shell/web_windows.h"

namespace mervalo::shell {

// The window is the one named by the "label" argument, else the calling window. `close` runs a
// window's close request as if its close button had been pressed.
void run_window_command(PluginCall const&, WebWindows&, std::function<void(std::string_view label)> const& close,
    commands::Responder);

void run_event_command(PluginCall const&, platform::Shell&, commands::Responder);

// Per-window title-bar theme; GTK 3 only offers it as a hint to the window manager on X11. The
// window keeps it, for the dialogs shown over it to take the same look.
void apply_window_theme(GtkWindow*, platform::TitleBarTheme);
// The theme last applied to the window; none before the first.
std::optional<platform::TitleBarTheme> applied_window_theme(GtkWindow*);
void start_window_drag(GtkWindow*);

}
