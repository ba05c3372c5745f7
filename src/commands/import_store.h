#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/database.h"
#include "db/sessions.h"
#include "error/app_error.h"
#include "util/uuid.h"

namespace mervalo::state {
struct AppState;
}

namespace mervalo::commands {

// The page stages an imported meeting's audio here in pieces before the core stores it.
inline constexpr std::string_view kImportStagingFolder = "import_staging";
inline constexpr std::string_view kImportStagingFile = "audio.wav";
inline constexpr std::size_t kMaxStagingPieceBytes = 2 * 1024 * 1024;
// A WAV header alone is 44 bytes.
inline constexpr std::size_t kMinImportedAudioBytes = 44;

[[nodiscard]] std::filesystem::path import_staging_dir(std::filesystem::path const& data_dir, Uuid staging_id);

// A new staging folder with an empty audio file; answers its id.
[[nodiscard]] Result<Uuid> begin_import_staging(std::filesystem::path const& data_dir);
// Adds one decoded piece of 1 B to 2 MiB to the staged audio; NotFound once the folder is gone.
[[nodiscard]] Result<void> append_import_staging(std::filesystem::path const& data_dir, Uuid staging_id, std::string_view data_base64);

struct ImportedMeeting {
    Uuid meeting_id;
    std::string title;
    std::uint32_t duration_ms { 0 };
};

// Stores the staged audio, sealed, as the only chunk of a new 'kept_local' session of the
// meeting, replacing the meeting's newest session, and removes the staging folder. A newest
// session that is being recorded is left alone: InvalidState. A failed step is not undone.
[[nodiscard]] Result<void> finish_import(state::AppState&, Uuid staging_id, ImportedMeeting const&);

}
