#pragma once

#include <filesystem>

#include "commands/command_table.h"
#include "util/uuid.h"

namespace mervalo::commands {

// assemble_meeting_playback, stage_meeting_wav_export.
void add_playback_commands(CommandTable&);

// Where the in-app player's file of the meeting is written: "playback/{meeting id}.wav".
[[nodiscard]] std::filesystem::path playback_file_path(std::filesystem::path const& data_dir, Uuid meeting_id);

}
