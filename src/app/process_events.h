#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "shell/deep_link_plugin.h"
#include "shell/gtk_shell.h"

namespace mervalo::state {
struct AppState;
}

namespace mervalo::app {

// A click on a tray item. The tray never records or quits by itself: it asks the page.
void on_tray_menu_event(platform::Shell&, std::string_view item_id);

// Whether a status-notifier host shows the tray icon, and with it the menu that brings the
// main window back.
enum class TrayPresence { Present, Absent };

// A window's close request: the main window hides to the tray instead, and says so. Where no host
// shows the tray, a hidden window could not be brought back: it is minimised instead.
[[nodiscard]] shell::CloseRequest handle_window_close(platform::Shell&, std::string_view label, TrayPresence);

// A later launch handed its arguments over: the hand-off is logged with the credentials of deep
// links redacted, the main window is revealed and the page gets the arguments unchanged in
// "mervalo://second-instance", once it listens. Before set-up has built the state, the window is
// left as set-up will make it and the log line goes to the console; the page still gets them.
void on_second_instance(platform::Shell&, shell::DeepLinkHandOff&, state::AppState const*, std::vector<std::string> arguments);

// The process is ending: a recording in progress is flushed to disk, unfinalised.
void handle_exit(state::AppState const*);

}
