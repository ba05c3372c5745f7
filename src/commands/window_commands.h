#pragma once

#include "commands/command_table.h"

namespace mervalo::platform {
class Shell;
}

namespace mervalo::commands {

// show_main_window, apply_titlebar_theme, quit_app, set_widget_visible, set_detection_visible,
// set_signed_in, set_detection_mode, dismiss_candidate, dismiss_meeting_ended,
// pending_detection, pending_meeting_ended.
void add_window_commands(CommandTable&);

struct MainWindowState {
    // Visible and not minimised.
    bool shown = false;
    bool focused = false;
};

// Both false when the main window does not exist.
[[nodiscard]] MainWindowState main_window_state(platform::Shell&);

void hide_detection_window(platform::Shell&);

// The main window brought forward: shown, un-minimised and focused (not maximised).
void reveal_main_window(platform::Shell&);

}
