#pragma once

// What the shell's plug-ins take from the application that hosts them.

#include <functional>
#include <string>
#include <vector>

#include "error/app_error.h"

namespace mervalo::shell {

struct PluginHooks {
    // The process's arguments; the deep links among them are those the application was opened with.
    std::vector<std::string> launch_arguments;
    // Launch at login: writes or removes the registration, and whether it is there.
    std::function<Result<void>(bool enabled)> set_launch_at_login = [](bool) -> Result<void> { return {}; };
    std::function<bool()> launch_at_login_enabled = [] { return false; };
};

}
