#pragma once

#include "commands/command_table.h"

namespace mervalo::commands {

// import_file_info, read_import_file_slice and the three commands that stage an imported
// meeting's audio and store it as a local session.
void add_import_commands(CommandTable&);

}
