#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "audio/audio_block.h"
#include "db/database.h"
#include "error/app_error.h"
#include "util/uuid.h"

namespace mervalo::recorder {

// A new row of local_recording_sessions, as a start or an import writes it.
struct NewSessionRow {
    Uuid id;
    std::string title;
    std::string source;
    std::optional<Uuid> entity_id;
    std::string started_wall_time;
};

// Fails with Database when a row with the id exists.
[[nodiscard]] Result<void> insert_session_row(db::SharedDatabase&, NewSessionRow const&);
// The row's chunk rows, upload jobs and sync row go with it.
[[nodiscard]] Result<void> delete_session_row(db::SharedDatabase&, Uuid session_id);
[[nodiscard]] Result<void> delete_meeting_cache_row(db::SharedDatabase&, Uuid meeting_id);

// Both channel folders of the session, microphone first.
[[nodiscard]] Result<void> create_session_dirs(std::filesystem::path const& data_dir, Uuid session_id);
// Removes the session's folder with everything in it; a folder that is not there is no failure.
[[nodiscard]] Result<void> remove_session_dir(std::filesystem::path const& data_dir, Uuid session_id);
[[nodiscard]] std::error_code remove_dir_tree(std::filesystem::path const&);

// The first sequence a new chunk of the channel takes: past every row and every chunk file.
[[nodiscard]] Result<std::uint32_t> next_chunk_sequence(db::LockedConnection&, std::filesystem::path const& data_dir,
    Uuid session_id, audio::CaptureChannel);

}
