/*
 * Declares the registration of the local audio commands and the event emitted after a successful
 * wipe.
 */
#pragma once

#include "commands/command_table.h"

namespace mervalo::commands {

// local_audio_for_meeting, local_storage_usage, delete_local_audio, delete_all_local_audio,
// wipe_local_data.
void add_local_audio_commands(CommandTable&);

inline constexpr std::string_view kLocalDataWipedEvent = "mervalo://local-data-wiped";

}
