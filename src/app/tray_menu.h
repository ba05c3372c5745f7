#pragma once

#include <string>

#include "shell/tray_host.h"

namespace mervalo::app {

inline constexpr std::string_view kTrayOpenItem = "open";
inline constexpr std::string_view kTrayQuitItem = "quit";

// The tray's menu: status line, open, start and stop recording, quit.
[[nodiscard]] shell::TrayMenuSpec tray_menu(std::string icon_png);

}
