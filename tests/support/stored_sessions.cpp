/*
 * Puts sessions and encrypted chunks in place without running a recorder, by writing the database
 * rows and files directly. A chunk's session id determines both its file path and its row, so
 * tests normally add the session row first and then store chunks under the same id.
 */
#include "support/stored_sessions.h"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chunker/chunk_files.h"
#include "crypto/sealed_blob.h"
#include "crypto/sha256.h"
#include "fs/private_files.h"

namespace mervalo::test {

void add_session_row(CommandHarness& harness, Uuid session_id, std::optional<Uuid> meeting_id, std::string_view state)
{
    // The values become part of the SQL text, so the state must hold no single quote. A meeting id
    // brings its own quotes, leaving an absent one as a bare NULL.
    harness.sql(fmt::format(
        "INSERT INTO local_recording_sessions (id, server_meeting_id, state, source, started_monotonic_ns, started_wall_time) "
        "VALUES ('{}', {}, '{}', 'manual', 0, '2026-01-01T10:00:00+00:00')",
        session_id.to_string(), meeting_id ? fmt::format("'{}'", meeting_id->to_string()) : "NULL", state));
}

db::ChunkRecord store_sealed_chunk(CommandHarness& harness, Uuid session_id, audio::CaptureChannel channel, std::uint32_t sequence,
    std::span<std::uint8_t const> plaintext)
{
    auto const path = chunker::chunk_path(harness.data.path(), session_id, channel, sequence);
    EXPECT_FALSE(fs::create_private_directories(path.parent_path()));
    auto const sealed = crypto::seal(harness.state.audio_key, plaintext);
    EXPECT_TRUE(sealed.has_value());
    // The temporary stream closes here, so the file is complete before its row is registered.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(sealed->data()), static_cast<std::streamsize>(sealed->size()));

    // The hash and size describe the plaintext, not the sealed bytes on disk.
    db::ChunkRecord record {
        .id = Uuid::random(),
        .session_id = session_id,
        .channel = std::string(audio::channel_name(channel)),
        .sequence = sequence,
        .path = path.string(),
        .sample_count = 0,
        .duration_ms = 0,
        .sha256 = crypto::sha256_hex(plaintext),
        .size_bytes = static_cast<std::int64_t>(plaintext.size()),
    };
    EXPECT_TRUE(db::register_chunk_on_shared(*harness.state.db, record).has_value());
    return record;
}

}
