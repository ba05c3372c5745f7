#pragma once

#include "commands/command_table.h"

namespace mervalo::commands {

// The audio devices, the audio test and live level probe of one channel, and the
// screen-recording permission.
void add_device_commands(CommandTable&);

}
