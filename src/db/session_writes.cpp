/*
 * Builds the inserts for session and chunk rows, so that column lists and their values stay in one
 * place. write_session_row and insert_chunk_row work on a connection the caller has already
 * locked, which lets them join a larger transaction such as those of attach_meeting_to_session and
 * register_chunk; the functions taking a SharedDatabase lock it themselves.
 * load_session_keep_facts reads back the state, finalisation and unsent jobs in one query.
 */
#include "db/session_writes.h"

#include <fmt/format.h>

#include "db/upload_queue.h"

namespace mervalo::db {

namespace {

std::optional<std::string> id_text(std::optional<Uuid> const& id)
{
    if (!id)
        return std::nullopt;
    return id->to_string();
}

// The text is appended to the INSERT. An empty one leaves a plain insert, which fails on a
// duplicate id. TakeMeeting copies the identity's meeting even when it is absent, so an identity
// without a meeting clears the one in the row.
std::string_view on_conflict(IfSessionExists if_exists)
{
    switch (if_exists) {
    case IfSessionExists::Fail: return "";
    case IfSessionExists::Keep: return "ON CONFLICT (id) DO NOTHING";
    case IfSessionExists::TakeMeeting:
        return "ON CONFLICT (id) DO UPDATE SET server_meeting_id = excluded.server_meeting_id, updated_at = datetime('now')";
    }
    return "";
}

}

// The start applies only when a row is really inserted: on a conflict, neither Keep nor
// TakeMeeting touches the state or the end time.
Result<void> write_session_row(Connection& connection, SessionIdentity const& session, IfSessionExists if_exists,
    SessionStart const& start)
{
    auto const sql = fmt::format("INSERT INTO local_recording_sessions (id, server_meeting_id, state, title, source, entity_id, "
                                 "started_monotonic_ns, started_wall_time, ended_wall_time, encryption_key_id) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) {}",
        on_conflict(if_exists));
    // The values must stay in the order of the column list above. Absent ids and an absent end
    // time are stored as NULL, which the queue queries test for.
    TRY(connection.run(sql,
        { session.id.to_string(), value_or_null(id_text(session.server_meeting_id)), start.state, session.title, session.source,
            value_or_null(id_text(session.entity_id)), session.started_monotonic_ns, session.started_wall_time,
            value_or_null(start.ended_wall_time), kEncryptionKeyId }));
    return {};
}

Result<void> insert_new_session(SharedDatabase& database, SessionIdentity const& session, SessionStart const& start)
{
    return database.with([&](Connection& connection) { return write_session_row(connection, session, IfSessionExists::Fail, start); });
}

// Deleting an id that has no row changes nothing and succeeds.
Result<void> delete_session_row(SharedDatabase& database, Uuid session_id)
{
    return database.with([&](Connection& connection) -> Result<void> {
        TRY(connection.run("DELETE FROM local_recording_sessions WHERE id = ?", { session_id.to_string() }));
        return {};
    });
}

// Adds no upload job; register_chunk does that in the same transaction. The stored state is fixed,
// whatever chunk.state holds.
Result<void> insert_chunk_row(Connection& connection, ChunkRecord const& chunk)
{
    TRY(connection.run(
        "INSERT INTO local_audio_chunks (id, session_id, channel, sequence, path, start_monotonic_ns, "
        "sample_count, duration_ms, sha256, size_bytes, state) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        { chunk.id.to_string(), chunk.session_id.to_string(), chunk.channel, std::int64_t { chunk.sequence }, chunk.path,
            chunk.start_monotonic_ns, chunk.sample_count, std::int64_t { chunk.duration_ms }, chunk.sha256, chunk.size_bytes,
            kChunkStateClosed }));
    return {};
}

Result<void> insert_chunk_without_upload(SharedDatabase& database, ChunkRecord const& chunk)
{
    return database.with([&](Connection& connection) { return insert_chunk_row(connection, chunk); });
}

Result<std::optional<SessionKeepFacts>> load_session_keep_facts(SharedDatabase& database, Uuid session_id)
{
    // The LEFT JOIN and the counting subquery keep the answer to one row per session: with no sync
    // row and no jobs, the status is absent and the count is 0.
    auto const sql = fmt::format(R"sql(
        SELECT s.state, sync.finalization_status,
               (SELECT COUNT(*) FROM upload_queue q WHERE q.session_id = s.id AND {})
        FROM local_recording_sessions s
        LEFT JOIN local_session_sync sync ON sync.session_id = s.id
        WHERE s.id = ?)sql",
        kUnsentJob);
    return database.with([&](Connection& connection) -> Result<std::optional<SessionKeepFacts>> {
        // The subquery stands before the WHERE clause, so its two upload states are bound ahead of
        // the session id.
        auto row = TRY(connection.prepare(sql, { upload_status::kVerified, upload_status::kAbandoned, session_id.to_string() }));
        if (!TRY(row.step()))
            return std::nullopt;
        return SessionKeepFacts {
            .state = TRY(row.text(0)),
            .finalization_status = TRY(row.optional_text(1)),
            .pending_uploads = TRY(row.int64(2)),
        };
    });
}

}
