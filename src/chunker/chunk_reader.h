#pragma once

#include <cstdint>
#include <vector>

#include "crypto/sealed_blob.h"
#include "db/database.h"
#include "db/sessions.h"
#include "error/app_error.h"
#include "platform/file_system.h"
#include "util/uuid.h"

namespace mervalo::chunker {

struct StoredChunk {
    db::ChunkRecord record;
    std::vector<std::uint8_t> plaintext;
};

// A stored chunk by its id: its row, and its file opened with the key. NotFound when the row
// or the file is missing; the database lock is not held while the file is read.
[[nodiscard]] Result<StoredChunk> read_chunk_plaintext(db::SharedDatabase&, crypto::AudioKey const&, Uuid const& chunk_id,
    platform::FileSystem& = platform::system_file_system());

// Whether the chunk's file still holds what its row describes. False when the file is missing,
// does not open with the key, or its plaintext's SHA-256 differs from the row's; Storage when
// the file is there but cannot be read.
[[nodiscard]] Result<bool> verify_chunk(crypto::AudioKey const&, db::ChunkRecord const&,
    platform::FileSystem& = platform::system_file_system());

}
