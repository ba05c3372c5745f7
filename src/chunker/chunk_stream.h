#pragma once

#include <expected>
#include <filesystem>
#include <memory>

#include "chunker/chunk_reader.h"
#include "crypto/sealed_blob.h"
#include "db/sessions.h"
#include "util/byte_stream.h"

namespace mervalo::chunker {

// An imported meeting's one chunk, a WAV file that may hold hours of audio.
inline constexpr std::string_view kImportedChunkName = "000000.wav";

[[nodiscard]] bool is_imported_chunk(db::ChunkRecord const&);

// A stored chunk's plaintext opened a piece at a time, for chunks too large to hold whole (an
// imported meeting's audio). The file's tag and the row's SHA-256 are checked as the last byte is
// read, and that read fails when either does not match: nothing read may count as the chunk's
// audio until the stream has been read to its end.
[[nodiscard]] std::expected<std::unique_ptr<ByteStream>, ChunkOpenFailure> open_chunk_stream(std::filesystem::path const& data_dir,
    crypto::AudioKey const&, db::ChunkRecord const&);

}
