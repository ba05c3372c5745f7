#pragma once

#include <cstdint>
#include <filesystem>

#include "crypto/sealed_blob.h"
#include "db/database.h"
#include "error/app_error.h"
#include "platform/file_system.h"
#include "util/uuid.h"

namespace mervalo::chunker {

// Registers, with their upload jobs, the session's chunk files that have no row: those written
// just before the process ended, or whose registration never succeeded, each with the length of
// its own audio. A temporary file the process left while sealing a chunk is adopted under its
// final name when it opens with the key, and removed when it does not (kept while no chunk of
// the session opens with the key). A file that does not open with the key is logged and left on
// disk. Returns how many were adopted.
[[nodiscard]] Result<std::uint32_t> adopt_orphan_chunks(std::filesystem::path const& data_dir, crypto::AudioKey const&,
    db::SharedDatabase&, Uuid const& session_id, platform::FileSystem& = platform::system_file_system());

}
