#pragma once

#include <filesystem>
#include <optional>

#include "app/data_folder.h"
#include "error/app_error.h"

namespace mervalo::app {

// What starts at login. An installed program starts on the user's own data folder; a development
// build names the data folder it ran on, so that a login never starts it on the user's own.
struct LoginItem {
    std::filesystem::path program;
    std::optional<std::filesystem::path> data_dir {};
};

// Launch at login is an XDG autostart entry under $XDG_CONFIG_HOME (else ~/.config):
// "autostart/mervalo.desktop" that starts the program with "--autostart", or for an item with
// its own data folder "autostart/mervalo-development.desktop", which leaves the installed
// program's entry alone.
[[nodiscard]] Result<void> set_launch_at_login(Environment const&, LoginItem const&, bool enabled);
[[nodiscard]] bool launch_at_login_enabled(Environment const&, LoginItem const&);

}
