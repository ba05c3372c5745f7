#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chunker/chunk_files.h"
#include "crypto/sealed_blob.h"
#include "crypto/sha256.h"
#include "db/sessions.h"
#include "support/command_harness.h"

// Session rows and sealed chunk files in a command harness's data folder, laid out as a
// recording leaves them.
namespace mervalo::test {

using Bytes = std::vector<std::uint8_t>;

// A session row as a start writes it; `meeting` may be "NULL".
inline void add_session_row(CommandHarness& harness, std::string_view id, std::string_view state,
    std::string_view started = "2026-01-01T00:00:00+00:00", std::string_view meeting = "NULL")
{
    auto const meeting_value = meeting == "NULL" ? std::string("NULL") : fmt::format("'{}'", meeting);
    harness.sql(fmt::format("INSERT INTO local_recording_sessions (id, server_meeting_id, state, source, started_monotonic_ns, "
                            "started_wall_time) VALUES ('{}', {}, '{}', 'manual', 0, '{}')",
        id, meeting_value, state, started));
}

struct ChunkSpec {
    audio::CaptureChannel channel { audio::CaptureChannel::Microphone };
    std::uint32_t sequence { 0 };
    std::uint32_t duration_ms { 8000 };
    Bytes plaintext { 'O', 'g', 'g', 'S', 0, 2 };
    // The harness's key when absent.
    std::optional<crypto::AudioKey> sealed_with;
};

// The sealed file where the chunk writer puts it, and the row it would register (not stored).
inline db::ChunkRecord write_chunk_file(CommandHarness& harness, Uuid session_id, ChunkSpec const& spec)
{
    auto const path = chunker::chunk_path(harness.data.path(), session_id, spec.channel, spec.sequence);
    std::filesystem::create_directories(path.parent_path());
    auto const sealed = crypto::seal(spec.sealed_with.value_or(harness.state.audio_key), spec.plaintext).value();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    return db::ChunkRecord {
        .id = Uuid::random(),
        .session_id = session_id,
        .channel = std::string(audio::channel_name(spec.channel)),
        .sequence = spec.sequence,
        .path = path.string(),
        .start_monotonic_ns = std::int64_t { spec.sequence } * 8'000'000'000,
        .sample_count = 128'000,
        .duration_ms = spec.duration_ms,
        .sha256 = crypto::sha256_hex(spec.plaintext),
        .size_bytes = static_cast<std::int64_t>(spec.plaintext.size()),
    };
}

// The file, its row and its pending upload job.
inline db::ChunkRecord store_chunk(CommandHarness& harness, Uuid session_id, ChunkSpec const& spec = {})
{
    auto const record = write_chunk_file(harness, session_id, spec);
    EXPECT_TRUE(db::register_chunk_on_shared(*harness.state.db, record).has_value());
    return record;
}

// Changes one byte of the file's ciphertext, as a failing disk would.
inline void flip_byte(std::filesystem::path const& path)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(crypto::kNonceBytes);
    char const byte = static_cast<char>(file.get());
    file.seekp(crypto::kNonceBytes);
    file.put(static_cast<char>(byte ^ 0x01));
}

}
