/*
 * Turns events from outside the page (tray clicks, window closing, a second launch, process exit)
 * into window changes and messages to the page. The functions keep no state of their own: the
 * shell and the application state are passed in, and a null state means set-up has not built it
 * yet.
 */
#include "app/process_events.h"

#include <unistd.h>

#include <fmt/format.h>

#include "app/tray_menu.h"
#include "commands/window_commands.h"
#include "log/log.h"
#include "log/log_file.h"
#include "log/redact.h"
#include "state/app_assembly.h"
#include "state/app_state.h"

namespace mervalo::app {

void on_tray_menu_event(platform::Shell& shell, std::string_view item_id)
{
    if (item_id == kTrayOpenItem) {
        commands::reveal_main_window(shell);
    } else if (item_id == shell::kTrayStartItem) {
        commands::reveal_main_window(shell);
        shell.emit("mervalo://tray-start-recording", nullptr);
    } else if (item_id == shell::kTrayStopItem) {
        commands::reveal_main_window(shell);
        shell.emit("mervalo://tray-stop-recording", nullptr);
    } else if (item_id == kTrayQuitItem) {
        // Unlike the items above, this one leaves the window as it is. An id that matches no item
        // does nothing.
        shell.emit("mervalo://tray-quit-requested", nullptr);
    }
}

shell::CloseRequest handle_window_close(platform::Shell& shell, std::string_view label, TrayPresence tray)
{
    // Other windows close normally; only the main one is kept.
    if (label != platform::kMainWindow)
        return shell::CloseRequest::Allow;
    if (tray == TrayPresence::Absent) {
        // The page is not told here, since the window has not gone to the tray.
        shell.minimize_window(platform::kMainWindow);
        return shell::CloseRequest::Prevent;
    }
    shell.hide_window(platform::kMainWindow);
    shell.emit("mervalo://hidden-to-tray", nullptr);
    return shell::CloseRequest::Prevent;
}

void on_second_instance(platform::Shell& shell, shell::DeepLinkHandOff& links, state::AppState const* state,
    std::vector<std::string> arguments)
{
    auto const redacted = log::redact_arguments(arguments);
    if (state) {
        log::append_log_line(state->data_dir,
            fmt::format("single_instance_handoff pid={} argv_count={} argv=[{}]", ::getpid(), arguments.size(), redacted));
        commands::reveal_main_window(shell);
    } else {
        log::info("mervalo_lib", "single_instance_handoff_no_state pid={} argv={}", ::getpid(), redacted);
    }
    // This comes last because it moves the arguments away, and the log lines above still need
    // their count.
    links.hand_over(std::move(arguments));
}

void handle_exit(state::AppState const* state)
{
    if (!state)
        return;
    state::flush_recording_for_exit(*state);
}

}
