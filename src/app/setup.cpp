/*
 * Runs the start-up steps that need the shell: folders, key and database, application state,
 * logging, tray, detection, then the main window. Everything it touches comes through SetupPorts.
 * The order matters, because each step uses what earlier ones produced, and the window is shown
 * last. Failing to open the key or database leads to a question to the user, while other errors
 * passed through TRY end set-up and go to the caller.
 */
#include "app/setup.h"

#include <algorithm>
#include <unistd.h>

#include <fmt/format.h>

#include "app/process_events.h"
#include "app/startup_dialog.h"
#include "app/tray_menu.h"
#include "commands/upload_buffers.h"
#include "crypto/audio_key.h"
#include "db/database.h"
#include "db/settings.h"
#include "log/log.h"
#include "log/log_file.h"
#include "log/redact.h"
#include "state/app_assembly.h"
#include "state/app_state.h"
#include "store_update/controller.h"

namespace mervalo::app {
namespace {

constexpr std::string_view kTarget = "mervalo_lib";

enum class Setting { Unset, True, Other };

Result<Setting> setting_is_true(SetupPorts const& ports, db::SharedDatabase& database, std::string_view key)
{
    auto const value = TRY(ports.read_setting(database, key));
    if (!value)
        return Setting::Unset;
    // Only the exact text "true" counts; "TRUE" or "1" gives Other.
    return *value == "true" ? Setting::True : Setting::Other;
}

bool has_argument(std::vector<std::string> const& arguments, std::string_view wanted)
{
    // The whole argument must match, so "--autostart=1" is not "--autostart".
    return std::ranges::find(arguments, wanted) != arguments.end();
}

struct Store {
    crypto::AudioKey key;
    std::shared_ptr<db::SharedDatabase> database;
};

// The key, then the database; a failure of either is offered to the user to retry.
Result<Store> open_store(std::filesystem::path const& data_dir, platform::KeyStore& key_store)
{
    auto key = TRY(crypto::load_or_create_audio_key(data_dir, key_store));
    auto database = TRY(db::open_database(data_dir / db::kDatabaseFileName));
    return Store { key, std::move(database) };
}

void log_process_start(std::filesystem::path const& data_dir, std::vector<std::string> const& arguments)
{
    log::append_log_line(data_dir,
        fmt::format("process_start pid={} argv_count={} argv=[{}]", ::getpid(), arguments.size(), log::redact_arguments(arguments)));
}

// The variable hides the window by merely being set, even to an empty value. An autostart launch
// also needs the stored setting: "--autostart" with the setting unset shows the window, and so
// does the setting without "--autostart".
bool starts_hidden(SetupPorts const& ports, Setting start_minimized)
{
    return ports.environment("MERVALO_START_MINIMIZED").has_value() || argv_has_store_updated_hidden(ports.arguments)
        || (argv_has_autostart(ports.arguments) && start_minimized == Setting::True);
}

}

bool argv_has_autostart(std::vector<std::string> const& arguments)
{
    return has_argument(arguments, "--autostart");
}

bool argv_has_store_updated_hidden(std::vector<std::string> const& arguments)
{
    return has_argument(arguments, "--store-updated=hidden");
}

Result<SetupOutcome> setup_app(SetupPorts const& ports)
{
    auto& shell = ports.shell;
    auto const data_dir = TRY(resolve_data_dir(ports.environment, ports.account_home));
    // Comes before the key and the database, which are both opened with paths based on this
    // folder.
    TRY(mervalo::state::create_data_folders(data_dir));
    commands::clear_stale_upload_buffers(data_dir);

    auto opened = open_store(data_dir, ports.key_store);
    // Each retry repeats both steps, so a database failure loads the key again too. The loop ends
    // only when both succeed or the user chooses to close.
    while (!opened) {
        log::error(kTarget, "startup_failed code={}", error_code(opened.error()));
        if (shell.ask_startup_retry(startup_failure_message(opened.error(), ports.support_email)) == platform::StartupDialogAnswer::Close) {
            shell.exit(1);
            // Nothing has been handed to manage_state yet, so the application ends without a state
            // to flush.
            return SetupOutcome::Closed;
        }
        opened = open_store(data_dir, ports.key_store);
    }
    // Refers into the object that opened holds, which lives until this function returns.
    auto& database = *opened->database;

    auto state = mervalo::state::build_app_state(data_dir, opened->database, opened->key, ports.clock, ports.capture, shell);
    // From here on page commands reach the state instead of being refused. It comes before the
    // tray and detection, so their events find a state.
    ports.manage_state(state);

    // Failing to set up file logging is reported but does not stop the start.
    if (auto const log_path = log::ensure_file_logging(data_dir))
        log::info(kTarget, "file_logging_ready path={}", *log_path);
    else
        log::error(kTarget, "file_logging_failed error={}", wrapper_debug_string(log_path.error()));
    log_process_start(data_dir, ports.arguments);

    auto const autostart = TRY(ports.read_setting(database, "general.autostart"));
    // A missing choice compares unequal to "false", so it registers the program; only a stored
    // "false" turns launch at login off. A development build never changes the entry here.
    if (!ports.development_build)
        ports.set_launch_at_login(autostart != "false");
    else if (!autostart)
        // The settings page reads a missing choice as on and would register the build itself.
        TRY(db::upsert_setting(database, "general.autostart", "false"));

    // The callback is kept after this function returns and refers to the shell, which must outlive
    // the tray.
    TRY(ports.tray.build_tray(tray_menu(ports.tray_icon_png), [&shell](std::string_view id) { on_tray_menu_event(shell, id); }));

    TRY(ports.start_detection(*state));
    state->store_update->start();

    shell.set_window_resizable(platform::kWidgetWindow, false);
    shell.set_window_maximizable(platform::kWidgetWindow, false);

    // A failed read here still fails set-up, although the tray and detection are already running.
    auto const theme = TRY(ports.read_setting(database, "themePreference"));
    shell.set_window_title(platform::kMainWindow, "Mervalo");
    // Anything but "dark", including no stored preference, gives the light title bar.
    shell.set_window_theme(platform::kMainWindow, theme == "dark" ? platform::TitleBarTheme::Dark : platform::TitleBarTheme::Light);

    auto const start_minimized = TRY(setting_is_true(ports, database, "general.startMinimized"));
    // When starting hidden the window is not touched further, and the tray's open item can reveal
    // it later.
    if (!starts_hidden(ports, start_minimized)) {
        shell.set_window_title(platform::kMainWindow, "Mervalo");
        shell.show_window(platform::kMainWindow);
        shell.unminimize_window(platform::kMainWindow);
        shell.maximize_window(platform::kMainWindow);
        shell.focus_window(platform::kMainWindow);
    }
    return SetupOutcome::Ready;
}

}
