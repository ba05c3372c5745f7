#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "crypto/sealed_blob.h"
#include "db/database.h"
#include "db/sessions.h"
#include "error/app_error.h"
#include "platform/file_system.h"
#include "util/uuid.h"

namespace mervalo::chunker {

// Where a chunk row's file lives in this data folder: its session's channel folder, under the
// row's file name when that name is one a chunk of this sequence is written under ("000042.opus",
// an adopted "+42.opus", an import's "000000.wav"). The folders of the stored path are never
// used: a data folder copied or moved elsewhere keeps the paths of the folder it came from. None
// when the row names no file of its own, so that nothing outside the data folder is reached.
[[nodiscard]] std::optional<std::filesystem::path> resolve_chunk_file(std::filesystem::path const& data_dir, db::ChunkRecord const&);

// Why a chunk's file gave no audio.
enum class ChunkFault {
    // No file where the row says it is, or the row names no file of the data folder.
    Missing,
    // The file is there but cannot be read.
    Unreadable,
    // The file does not open with the audio key: damaged, cut short, or sealed with another key.
    DoesNotOpen,
    // The file opens but holds another chunk than its row describes.
    NotItsRow,
};

[[nodiscard]] std::string_view fault_name(ChunkFault);

struct ChunkOpenFailure {
    ChunkFault fault;
    AppError error;
};

// The one way a stored chunk is read: its file in this data folder, opened with the key and
// checked against its row's SHA-256, so that a chunk never answers for another. Failures are
// logged as errors are, except a missing file, which its callers expect.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ChunkOpenFailure> open_chunk(std::filesystem::path const& data_dir,
    crypto::AudioKey const&, db::ChunkRecord const&, platform::FileSystem& = platform::system_file_system());

struct StoredChunk {
    db::ChunkRecord record;
    std::vector<std::uint8_t> plaintext;
};

// A stored chunk by its id: its row, and its file opened by `open_chunk`. NotFound when the row
// or the file is missing; the database lock is not held while the file is read.
[[nodiscard]] Result<StoredChunk> read_chunk_plaintext(std::filesystem::path const& data_dir, db::SharedDatabase&,
    crypto::AudioKey const&, Uuid const& chunk_id, platform::FileSystem& = platform::system_file_system());

// Whether the chunk's file still holds what its row describes; the fault when it does not.
[[nodiscard]] std::optional<ChunkFault> verify_chunk(std::filesystem::path const& data_dir, crypto::AudioKey const&,
    db::ChunkRecord const&, platform::FileSystem& = platform::system_file_system());

}
