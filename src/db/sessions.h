#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_block.h"
#include "db/connection.h"
#include "db/database.h"
#include "db/vocabulary.h"
#include "error/app_error.h"
#include "util/uuid.h"

namespace mervalo::db {

// Ids are stored as text; a stored text that is not a UUID reads as the nil id, never a failure.
[[nodiscard]] Uuid parse_uuid_or_nil(std::string_view);

// One row of local_recording_sessions as read back.
struct SessionRow {
    Uuid id;
    std::optional<Uuid> server_meeting_id;
    std::string state;
    std::string title;
    std::string source;
    std::optional<Uuid> entity_id;
    std::int64_t started_monotonic_ns { 0 };
    std::string started_wall_time;
    std::optional<std::string> ended_wall_time;
    bool recovered { false };
};

// What a new session row is made of.
struct SessionIdentity {
    Uuid id;
    std::optional<Uuid> server_meeting_id;
    std::string title;
    std::string source;
    std::optional<Uuid> entity_id;
    std::int64_t started_monotonic_ns { 0 };
    std::string started_wall_time;
};

// One sealed chunk: what the chunk writer and the import register, and the row read back.
struct ChunkRecord {
    Uuid id;
    Uuid session_id;
    // The capture channel's name, "microphone" or "system"; read back as stored.
    std::string channel;
    std::uint32_t sequence { 0 };
    std::string path;
    std::int64_t start_monotonic_ns { 0 };
    std::int64_t sample_count { 0 };
    std::uint32_t duration_ms { 0 };
    // Lower-case hex SHA-256 of the plaintext.
    std::string sha256;
    // Length of the plaintext; the sealed file is 28 bytes longer.
    std::int64_t size_bytes { 0 };
    std::string state { kChunkStateClosed };

    bool operator==(ChunkRecord const&) const = default;
};

// The columns read_session_row reads, of the table aliased "s", for queries that pick sessions
// by criteria of their own.
inline constexpr std::string_view kSessionRowColumns =
    "s.id, s.server_meeting_id, s.state, s.title, s.source, s.entity_id, s.started_monotonic_ns, "
    "s.started_wall_time, s.ended_wall_time, s.recovered";

// Every row a query selecting kSessionRowColumns answers, its statement kept prepared by the
// connection (the texts are fixed; the uploader's queue reads run them every few seconds). The
// caller holds the connection's lock.
[[nodiscard]] Result<std::vector<SessionRow>> select_session_rows(Connection&, std::string_view sql,
    std::initializer_list<SqlValue> parameters = {});

// Updates do not check that the session has a row: one without a row changes nothing.
[[nodiscard]] Result<std::optional<SessionRow>> load_session_row(SharedDatabase&, Uuid session_id);
// Inserts the row as "recording"; an existing row with that id is left exactly as it is.
[[nodiscard]] Result<void> insert_session_if_missing(SharedDatabase&, SessionIdentity const&);
// Every chunk row of the session, "microphone" before "system", each in sequence order.
[[nodiscard]] Result<std::vector<ChunkRecord>> load_session_chunks(SharedDatabase&, Uuid session_id);
// The chunk row with that id; absent when there is none.
[[nodiscard]] Result<std::optional<ChunkRecord>> load_chunk(SharedDatabase&, Uuid chunk_id);
[[nodiscard]] Result<void> mark_session_ended(SharedDatabase&, Uuid session_id, std::string_view state, std::string_view ended_wall_time);
[[nodiscard]] Result<void> set_session_state(SharedDatabase&, Uuid session_id, std::string_view state);

// Records the chunk and its pending upload job in one transaction. Repeating a registration with
// the same checksum is harmless (a missing job is added to the existing row); another checksum
// for the same session, channel and sequence fails and writes nothing. The caller holds the
// connection's lock.
[[nodiscard]] Result<void> register_chunk(Connection&, ChunkRecord const&);
[[nodiscard]] Result<void> register_chunk_on_shared(SharedDatabase&, ChunkRecord const&);
// On the chunk writer's own connection.
[[nodiscard]] Result<void> register_chunk_on_dedicated(LockedConnection&, ChunkRecord const&);

// Gives every chunk of the session that has no upload job a pending one; returns how many.
[[nodiscard]] Result<std::uint32_t> enqueue_missing_uploads(SharedDatabase&, Uuid session_id);
// One past the largest sequence of the session's chunks on the channel; 0 when there is none.
// Takes the shared database or the chunk writer's connection.
[[nodiscard]] Result<std::uint32_t> next_sequence_in_db(LockedConnection&, Uuid session_id, audio::CaptureChannel);
// The session of that meeting that changed last; among sessions changed in the same second,
// the one created last.
[[nodiscard]] Result<std::optional<Uuid>> latest_session_for_meeting(SharedDatabase&, Uuid server_meeting_id);

}
