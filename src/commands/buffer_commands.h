#pragma once

#include "commands/command_table.h"

namespace mervalo::commands {

// The upload buffers that the page fills piece by piece, and the two commands that save an
// export: from a buffer, or downloaded from a URL.
void add_buffer_commands(CommandTable&);

}
