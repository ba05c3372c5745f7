#pragma once

#include <string_view>

#include "platform/shell.h"
#include "shell/gtk_shell.h"

namespace mervalo::state {
struct AppState;
}

namespace mervalo::app {

// Shows, un-minimises and focuses the main window (it does not maximise it).
void reveal_main_window(platform::Shell&);

// A click on a tray item. The tray never records or quits by itself: it asks the page.
void on_tray_menu_event(platform::Shell&, std::string_view item_id);

// A window's close request: the main window hides to the tray instead, and says so.
[[nodiscard]] shell::CloseRequest handle_window_close(platform::Shell&, std::string_view label);

// The process is ending: a recording in progress is flushed to disk, unfinalised.
void handle_exit(state::AppState const*);

}
