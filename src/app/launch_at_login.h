#pragma once

#include <filesystem>

#include "app/data_folder.h"

namespace mervalo::app {

// Launch at login is an XDG autostart entry that starts the program with "--autostart".
// Failures are ignored: the user's session simply does not start the application.
void set_launch_at_login(Environment const&, std::filesystem::path const& program, bool enabled);

}
