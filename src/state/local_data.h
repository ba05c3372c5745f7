#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "util/uuid.h"

namespace mervalo::db {
struct ChunkRecord;
struct SessionKeepFacts;
}
namespace mervalo::state {
struct AppState;
}

// The user's audio kept in the data folder: how much there is, which of it may go, and the
// wipe that leaves no audio and no database of the user's behind.
namespace mervalo::state {

inline constexpr std::string_view kRecordingsFolder = "recordings";
// Assembled meeting WAV files for the in-app player: decrypted audio.
inline constexpr std::string_view kPlaybackFolder = "playback";
// An imported file's bytes while they are read: plain audio.
inline constexpr std::string_view kImportStagingFolder = "import_staging";

// Whether the chunk row's file, in this data folder, can be examined: it exists and can be reached.
[[nodiscard]] bool chunk_file_present(std::filesystem::path const& data_dir, db::ChunkRecord const&);

// The sizes of everything under the folder, added up; a symbolic link counts as itself and is
// never followed. What cannot be listed or examined adds nothing.
[[nodiscard]] std::uint64_t dir_size(std::filesystem::path const&);

// Whether a session's audio may be deleted without losing anything the service still needs:
// a folder without a session row may go; a session with a pending upload stays; a finalised
// one goes once its finalisation is done; a discarded or kept-local one goes; any other state
// (a recording, a pause, a text we do not know) stays.
[[nodiscard]] bool safe_to_delete(std::optional<db::SessionKeepFacts> const&);

struct AudioDeletion {
    std::uint32_t deleted { 0 };
    std::uint32_t skipped { 0 };
};

// Deletes every folder under "recordings" that is safe to delete (and any whose name is not a
// session id), never the live session's, then empties the playback folder. Fails only when
// "recordings" cannot be created again.
[[nodiscard]] Result<AudioDeletion> delete_all_local_audio(AppState&);

// Removes the bound account's data, for an account that is deleted: its recordings and their
// rows, its pending discards, the settings and meeting cache, the playback, import staging and
// upload-buffer folders, and the audio key's marker file. Other accounts' queued recordings stay,
// rows and folders; when there are none the database is opened again empty and migrated, so that
// later writes reach a working database. The log folder stays. The caller has stopped any
// recording. Fails, leaving the rest, when the database cannot tell whose recordings are whose
// (nothing is removed then), when "recordings" cannot be created again, and when the rows cannot
// be deleted.
[[nodiscard]] Result<void> wipe_local_files(AppState&);

}
