#include "app/process_events.h"

#include "app/tray_menu.h"
#include "state/app_assembly.h"

namespace mervalo::app {

void reveal_main_window(platform::Shell& shell)
{
    shell.show_window(platform::kMainWindow);
    shell.unminimize_window(platform::kMainWindow);
    shell.focus_window(platform::kMainWindow);
}

void on_tray_menu_event(platform::Shell& shell, std::string_view item_id)
{
    if (item_id == kTrayOpenItem) {
        reveal_main_window(shell);
    } else if (item_id == shell::kTrayStartItem) {
        reveal_main_window(shell);
        shell.emit("mervalo://tray-start-recording", nullptr);
    } else if (item_id == shell::kTrayStopItem) {
        reveal_main_window(shell);
        shell.emit("mervalo://tray-stop-recording", nullptr);
    } else if (item_id == kTrayQuitItem) {
        shell.emit("mervalo://tray-quit-requested", nullptr);
    }
}

shell::CloseRequest handle_window_close(platform::Shell& shell, std::string_view label)
{
    if (label != platform::kMainWindow)
        return shell::CloseRequest::Allow;
    shell.hide_window(platform::kMainWindow);
    shell.emit("mervalo://hidden-to-tray", nullptr);
    return shell::CloseRequest::Prevent;
}

void handle_exit(state::AppState const* state)
{
    if (!state)
        return;
    state::flush_recording_for_exit(*state);
}

}
