#pragma once

#include <string_view>

#include "commands/command_table.h"
#include "error/app_error.h"

namespace mervalo::commands {

// get_setting, set_setting, the three secure sign-in setting commands, and the meeting cache
// (cache_meetings, clear_meeting_cache, cached_meetings).
void add_settings_commands(CommandTable&);

// A secure key is 1 to 200 printable ASCII characters without blanks; Internal otherwise.
[[nodiscard]] Result<void> check_secure_setting_key(std::string_view key);

}
