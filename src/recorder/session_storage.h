#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "audio/audio_block.h"
#include "db/database.h"
#include "error/app_error.h"
#include "util/uuid.h"

namespace mervalo::recorder {

// Both channel folders of the session, microphone first.
[[nodiscard]] Result<void> create_session_dirs(std::filesystem::path const& data_dir, Uuid session_id);
// Removes the session's folder with everything in it; a folder that is not there is no failure.
[[nodiscard]] Result<void> remove_session_dir(std::filesystem::path const& data_dir, Uuid session_id);
[[nodiscard]] std::error_code remove_dir_tree(std::filesystem::path const&);

// The first sequence a new chunk of the channel takes: past every row and every chunk file.
[[nodiscard]] Result<std::uint32_t> next_chunk_sequence(db::LockedConnection&, std::filesystem::path const& data_dir,
    Uuid session_id, audio::CaptureChannel);

}
