#pragma once

#include <filesystem>

#include "app/data_folder.h"
#include "error/app_error.h"

namespace mervalo::app {

// Launch at login is an XDG autostart entry, "autostart/mervalo.desktop" under $XDG_CONFIG_HOME
// (else ~/.config), that starts the program with "--autostart".
[[nodiscard]] Result<void> set_launch_at_login(Environment const&, std::filesystem::path const& program, bool enabled);
[[nodiscard]] bool launch_at_login_enabled(Environment const&);

}
