#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/audio_block.h"
#include "platform/file_system.h"
#include "util/uuid.h"

// Where a recording's sealed chunks live:
//   <data>/recordings/<session id>/<channel>/NNNNNN.opus       a sealed chunk (six digits or more)
//   <data>/recordings/<session id>/<channel>/NNNNNN.opus.tmp   a chunk being written
//   <data>/recordings/<session id>/microphone/000000.wav       an imported recording
namespace mervalo::chunker {

[[nodiscard]] std::filesystem::path session_dir(std::filesystem::path const& data_dir, Uuid const& session_id);
[[nodiscard]] std::filesystem::path channel_dir(std::filesystem::path const& data_dir, Uuid const& session_id, audio::CaptureChannel);
[[nodiscard]] std::filesystem::path chunk_path(std::filesystem::path const& data_dir, Uuid const& session_id,
    audio::CaptureChannel, std::uint32_t sequence);
// The name a chunk is written under before it is complete: "000042.opus" -> "000042.opus.tmp".
[[nodiscard]] std::filesystem::path temporary_chunk_path(std::filesystem::path const& final_path);

// The sequence number of a chunk file name: a decimal stem (a leading plus sign allowed)
// before ".opus". Temporary files and anything else give none.
[[nodiscard]] std::optional<std::uint32_t> parse_chunk_sequence(std::string_view file_name);

struct ChunkFile {
    std::uint32_t sequence { 0 };
    std::filesystem::path path;

    bool operator==(ChunkFile const&) const = default;
};

// The channel folder's chunk files by ascending sequence; a folder that cannot be read has none.
[[nodiscard]] std::vector<ChunkFile> list_chunk_files(std::filesystem::path const& data_dir, Uuid const& session_id,
    audio::CaptureChannel);
// The channel folder's temporary chunk files ("NNNNNN.opus.tmp"), each with the sequence of the
// chunk it was to become, by ascending sequence.
[[nodiscard]] std::vector<ChunkFile> list_temporary_chunk_files(std::filesystem::path const& data_dir, Uuid const& session_id,
    audio::CaptureChannel);
// Chunk files of both channels.
[[nodiscard]] std::uint32_t count_chunk_files(std::filesystem::path const& data_dir, Uuid const& session_id);

// Free bytes on the volume holding the path (available blocks times fragment size); the
// largest value when that cannot be read, so an unknown amount never blocks.
[[nodiscard]] std::uint64_t free_disk_bytes(std::filesystem::path const&,
    platform::FileSystem& file_system = platform::system_file_system());

}
