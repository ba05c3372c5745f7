#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_folder.h"
#include "audio/capture.h"
#include "error/app_error.h"
#include "platform/key_store.h"
#include "platform/shell.h"
#include "shell/tray_host.h"

namespace mervalo::db {
class SharedDatabase;
}
namespace mervalo::platform {
class Clock;
}
namespace mervalo::state {
struct AppState;
}

namespace mervalo::app {

// What set-up works with: the shell and the operating system's services, and the hooks that
// hand its results to the rest of the application.
struct SetupPorts {
    platform::Shell& shell;
    shell::TrayHost& tray;
    platform::Clock const& clock;
    audio::CaptureServices capture;
    platform::KeyStore& key_store;
    Environment environment;
    std::optional<std::filesystem::path> account_home;
    std::vector<std::string> arguments;
    std::string support_email;
    std::string tray_icon_png;
    // A stored setting's text; none when it is unset.
    std::function<Result<std::optional<std::string>>(db::SharedDatabase&, std::string_view key)> read_setting;
    std::function<void(bool enabled)> set_launch_at_login;
    // A development build (beside the local service double) never registers itself at login on
    // its own: only the user's switch in the running build does.
    bool development_build { false };
    // Registers the state with the command layer before anything can use it.
    std::function<void(std::shared_ptr<state::AppState>)> manage_state;
    // Starts the meeting-detection thread on the state.
    std::function<Result<void>(state::AppState&)> start_detection;
};

enum class SetupOutcome {
    Ready,
    // The user closed the start-up failure dialog; the shell is exiting with code 1.
    Closed,
};

// The start-up sequence, run once on the main thread when the event loop is ready: data folder,
// audio key and database (with the Retry/Close dialog), application state, log file, launch at
// login, tray, detection, store update, widget styling, the main window's title and theme, and
// whether the main window is shown.
[[nodiscard]] Result<SetupOutcome> setup_app(SetupPorts const&);

// Which of the process arguments ask for a quiet start.
[[nodiscard]] bool argv_has_autostart(std::vector<std::string> const&);
[[nodiscard]] bool argv_has_store_updated_hidden(std::vector<std::string> const&);

}
