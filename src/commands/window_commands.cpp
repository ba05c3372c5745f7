/*
 * Carries out the page's commands for the main window, the recording widget, the detection prompt
 * and quitting, and stores the detection mode of each platform. Handlers act on the windows
 * through the shell and on the detection state shared through the application state. Showing the
 * widget or hiding the detection clears the pending detection first and then hides its window. The
 * window helpers at the end are also open to other command groups, which use them to read the main
 * window's state.
 */
#include "commands/window_commands.h"

#include <algorithm>

#include "commands/log_target.h"
#include "commands/recording_commands.h"
#include "db/database.h"
#include "db/settings.h"
#include "detection/detection_mode.h"
#include "detection/detection_state.h"
#include "detection/meeting_platform.h"
#include "log/log.h"
#include "platform/shell.h"
#include "recorder/recorder.h"
#include "recorder/snapshot.h"
#include "state/app_assembly.h"
#include "state/app_state.h"

namespace mervalo::commands {

namespace {

// "dark" in any ASCII letter case.
bool names_dark(std::string_view resolved)
{
    auto const ascii_lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Only the page's text is lowered; the word it is compared with is already lower case. Lengths
    // must match too, so "DARK" is accepted and "darker" is not.
    return std::ranges::equal(resolved, std::string_view("dark"), {}, ascii_lower);
}

// The exit flush leaves a running session unfinalised, so the next start offers to recover it.
Result<nlohmann::ordered_json> quit_app(CommandContext& context)
{
    // Comes before the database checkpoint below, so that anything the flush writes to the
    // database is there when the checkpoint runs.
    if (context.state.recorder->is_recording_active())
        state::flush_recording_for_exit(context.state);
    context.shell.hide_window(platform::kWidgetWindow);
    hide_detection_window(context.shell);
    recorder::update_tray_for_recording(context.shell, false);
    (void)db::wal_checkpoint_full(*context.state.db);
    // Last, once the flush and the checkpoint have returned, because the process may end from here
    // on.
    context.shell.exit(0);
    return nullptr;
}

// Hiding works at any time. Showing without an active recording does nothing and still answers
// null, so the page cannot tell from the answer whether the widget appeared.
Result<nlohmann::ordered_json> set_widget_visible(CommandContext& context, bool visible)
{
    auto& shell = context.shell;
    if (!visible) {
        shell.hide_window(platform::kWidgetWindow);
        return nullptr;
    }
    // The widget only ever floats over a recording.
    if (!context.state.recorder->is_recording_active())
        return nullptr;
    // Size and maximizing are locked before the window is shown, so it does not appear in a
    // resizable state first.
    shell.set_window_resizable(platform::kWidgetWindow, false);
    shell.set_window_maximizable(platform::kWidgetWindow, false);
    shell.show_window(platform::kWidgetWindow);
    shell.set_window_always_on_top(platform::kWidgetWindow, true);
    detection::clear_pending_detection(*context.state.detection);
    hide_detection_window(shell);
    return nullptr;
}

// Showing leaves the pending detection in place, so the page can still fetch it with
// pending_detection and draw the prompt. Hiding drops it.
Result<nlohmann::ordered_json> set_detection_visible(CommandContext& context, bool visible)
{
    if (visible) {
        // The detection prompt is drawn inside the main window.
        hide_detection_window(context.shell);
        reveal_main_window(context.shell);
        return nullptr;
    }
    detection::clear_pending_detection(*context.state.detection);
    hide_detection_window(context.shell);
    return nullptr;
}

Result<nlohmann::ordered_json> set_signed_in(CommandContext& context, bool signed_in)
{
    // The new state is set on each call, but logged only when the value that comes back differs
    // from it, which keeps repeated reports of the same state out of the log.
    if (detection::set_signed_in(*context.state.detection, signed_in) != signed_in)
        log::info(kLogTarget, "detection_account_state signed_in={}", signed_in);
    return nullptr;
}

Result<nlohmann::ordered_json> set_detection_mode(CommandContext& context, std::string_view platform_text, std::string_view mode_text)
{
    auto const platform = detection::parse_platform(platform_text);
    // An unknown platform is refused before anything is written. The row key is then built from
    // the parsed platform and not from the page's text, so callers cannot create arbitrary
    // "detection." rows.
    if (!platform)
        return fail(AppError::internal("bad platform"));
    // Parsed and turned back into text, so the stored value has the spelling of
    // detection_mode_text, whatever the page sent.
    auto const mode = detection::parse_detection_mode(mode_text);
    TRY(db::upsert_setting(*context.state.db, "detection." + std::string(detection::platform_key(*platform)),
        detection::detection_mode_text(mode)));
    return nullptr;
}

Result<nlohmann::ordered_json> dismiss_candidate(CommandContext& context)
{
    // The dismissal is stamped with the recorder's clock. Code that measures time since a
    // dismissal has to read the same clock, as times from different clocks do not compare.
    detection::dismiss_candidate(*context.state.detection, context.state.recorder->clock().now());
    hide_detection_window(context.shell);
    return nullptr;
}

Result<nlohmann::ordered_json> pending_detection(CommandContext& context)
{
    auto const pending = detection::pending_detection(*context.state.detection);
    // Nothing pending is a normal answer, null, and not an error.
    if (!pending)
        return nullptr;
    return detection::to_json(*pending);
}

}

MainWindowState main_window_state(platform::Shell& shell)
{
    auto const window = shell.window_state(platform::kMainWindow);
    if (!window)
        return {};
    // A minimized window can still be reported as visible, so both are tested: visible and
    // minimized gives shown = false. Focus is passed on unchanged.
    return { .shown = window->visible && !window->minimized, .focused = window->focused };
}

void hide_detection_window(platform::Shell& shell)
{
    shell.hide_window(platform::kDetectionWindow);
}

// Each step deals with a different state: hidden, minimized, or behind other windows. Focus comes
// last, when the window is on screen to receive it.
void reveal_main_window(platform::Shell& shell)
{
    shell.show_window(platform::kMainWindow);
    shell.unminimize_window(platform::kMainWindow);
    shell.focus_window(platform::kMainWindow);
}

void add_window_commands(CommandTable& table)
{
    // Handlers that return nullptr or a plain value spell out their return type; otherwise the
    // lambda would deduce that value's own type instead of a Result. Those that only forward a
    // helper's Result can leave it out.
    table.add("show_main_window", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        reveal_main_window(context.shell);
        return nullptr;
    });
    table.add("apply_titlebar_theme", [](CommandContext& context, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        // Any text other than "dark", the empty one included, gives the light title bar, so an
        // unknown theme name is not an error.
        auto const theme = names_dark(arguments.text("resolved")) ? platform::TitleBarTheme::Dark : platform::TitleBarTheme::Light;
        context.shell.set_window_theme(platform::kMainWindow, theme);
        return nullptr;
    });
    table.add("quit_app", [](CommandContext& context, Arguments const&) { return quit_app(context); });
    table.add("set_widget_visible", [](CommandContext& context, Arguments const& arguments) {
        return set_widget_visible(context, arguments.boolean("visible"));
    });
    table.add("set_detection_visible", [](CommandContext& context, Arguments const& arguments) {
        return set_detection_visible(context, arguments.boolean("visible"));
    });
    table.add("set_signed_in", [](CommandContext& context, Arguments const& arguments) {
        return set_signed_in(context, arguments.boolean("signedIn"));
    });
    table.add("set_detection_mode", [](CommandContext& context, Arguments const& arguments) {
        // Taken before the mode in a statement of its own, since the order of evaluation within
        // one call is not fixed.
        auto const platform = arguments.text("platform");
        return set_detection_mode(context, platform, arguments.text("mode"));
    });
    table.add("dismiss_candidate", [](CommandContext& context, Arguments const& arguments) {
        // The interface names the platform, but one dismissal covers whatever is pending.
        (void)arguments.text("platform");
        return dismiss_candidate(context);
    });
    table.add("dismiss_meeting_ended", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        // Changes only the detection state. Unlike dismiss_candidate, it hides no window.
        detection::dismiss_meeting_ended(*context.state.detection);
        return nullptr;
    });
    table.add("pending_detection", [](CommandContext& context, Arguments const&) { return pending_detection(context); });
    table.add("pending_meeting_ended", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        return detection::pending_meeting_ended(*context.state.detection);
    });
}

}
