#pragma once

#include "commands/command_table.h"

namespace mervalo::commands {

// open_debug_console, append_debug_log, close_debug_console: the page's log lines in the
// application's log file, and the main window's developer tools.
void add_debug_commands(CommandTable&);

// The page's text as one log line: line breaks escaped so it cannot forge further lines, and
// credentials hidden as in process arguments.
[[nodiscard]] std::string debug_log_line_text(std::string_view message);

}
