/*
 * Turns session and chunk rows into structs and back, and makes sure that a chunk gets its upload
 * job. Reads go through read_session_row and read_chunk_record, which depend on the column order
 * of the matching column list. Registration runs through register_chunk on either connection, and
 * enqueue_missing_uploads fills in jobs for chunk rows that lack one. A recorder continuing a
 * session asks next_sequence_in_db for its next number, which keeps it clear of the sequences
 * already registered.
 */
#include "db/sessions.h"

#include <limits>

#include <fmt/format.h>

#include "db/session_writes.h"

namespace mervalo::db {

namespace {

// NULL gives no id, but text that is no UUID gives the nil id: a damaged meeting id still reads as
// present.
Result<std::optional<Uuid>> read_optional_uuid(Statement const& row, int column)
{
    auto const text = TRY(row.optional_text(column));
    if (!text)
        return std::nullopt;
    return parse_uuid_or_nil(*text);
}

// Columns are read by position, so a change to kSessionRowColumns needs the same change here. The
// first column that cannot be read fails the whole row.
Result<SessionRow> read_session_row(Statement const& row)
{
    SessionRow session;
    session.id = parse_uuid_or_nil(TRY(row.text(0)));
    session.server_meeting_id = TRY(read_optional_uuid(row, 1));
    session.state = TRY(row.text(2));
    session.title = TRY(row.text(3));
    session.source = TRY(row.text(4));
    session.entity_id = TRY(read_optional_uuid(row, 5));
    session.started_monotonic_ns = TRY(row.int64(6));
    session.started_wall_time = TRY(row.text(7));
    session.ended_wall_time = TRY(row.optional_text(8));
    session.recovered = TRY(row.int64(9)) != 0;
    return session;
}

// The columns that read_chunk_record reads, in its order.
constexpr std::string_view kSelectChunks = "SELECT id, session_id, channel, sequence, path, start_monotonic_ns, "
                                           "sample_count, duration_ms, sha256, size_bytes, state FROM local_audio_chunks ";

// Follows the order of kSelectChunks by position; that text ends in a space so that a WHERE clause
// can be appended directly.
Result<ChunkRecord> read_chunk_record(Statement const& row)
{
    ChunkRecord chunk;
    chunk.id = parse_uuid_or_nil(TRY(row.text(0)));
    chunk.session_id = parse_uuid_or_nil(TRY(row.text(1)));
    chunk.channel = TRY(row.text(2));
    chunk.sequence = TRY(row.uint32(3));
    chunk.path = TRY(row.text(4));
    chunk.start_monotonic_ns = TRY(row.int64(5));
    chunk.sample_count = TRY(row.int64(6));
    chunk.duration_ms = TRY(row.uint32(7));
    chunk.sha256 = TRY(row.text(8));
    chunk.size_bytes = TRY(row.int64(9));
    chunk.state = TRY(row.text(10));
    return chunk;
}

// Step 6 of a registration, shared with enqueue_missing_uploads: a chunk has at most one job,
// so a job that exists already makes the insert do nothing. Returns the rows inserted.
Result<std::int64_t> insert_upload_job(Connection& connection, std::string_view session_id, std::string_view chunk_id)
{
    // The job's own id is random, so a repeat is recognised by its chunk and not by this id. The
    // result is 1 for a new job and 0 for one that was there.
    return connection.run("INSERT OR IGNORE INTO upload_queue (id, session_id, chunk_id) VALUES (?, ?, ?)",
        { Uuid::random().to_string(), session_id, chunk_id });
}

}

Uuid parse_uuid_or_nil(std::string_view text)
{
    return Uuid::parse(text).value_or(Uuid {});
}

// A failure at any row returns the error and drops the rows read so far, so callers never get a
// partial list. The parameters must match the question marks of the given text in order.
Result<std::vector<SessionRow>> select_session_rows(Connection& connection, std::string_view sql,
    std::initializer_list<SqlValue> parameters)
{
    auto row = TRY(connection.prepare_kept(sql, parameters));
    std::vector<SessionRow> sessions;
    while (TRY(row.step()))
        sessions.push_back(TRY(read_session_row(row)));
    return sessions;
}

Result<std::optional<SessionRow>> load_session_row(SharedDatabase& database, Uuid session_id)
{
    auto const sql = fmt::format("SELECT {} FROM local_recording_sessions s WHERE s.id = ?", kSessionRowColumns);
    auto sessions = TRY(database.with([&](Connection& connection) {
        return select_session_rows(connection, sql, { session_id.to_string() });
    }));
    if (sessions.empty())
        return std::nullopt;
    return std::move(sessions.front());
}

Result<void> insert_session_if_missing(SharedDatabase& database, SessionIdentity const& session)
{
    return database.with([&](Connection& connection) { return write_session_row(connection, session, IfSessionExists::Keep); });
}

Result<std::vector<ChunkRecord>> load_session_chunks(SharedDatabase& database, Uuid session_id)
{
    return database.with([&](Connection& connection) -> Result<std::vector<ChunkRecord>> {
        // Channels sort as text, which puts "microphone" before "system".
        auto row = TRY(connection.prepare(
            std::string(kSelectChunks) + "WHERE session_id = ? ORDER BY channel, sequence",
            { session_id.to_string() }));
        std::vector<ChunkRecord> chunks;
        while (TRY(row.step()))
            chunks.push_back(TRY(read_chunk_record(row)));
        return chunks;
    });
}

Result<std::optional<ChunkRecord>> load_chunk(SharedDatabase& database, Uuid chunk_id)
{
    return database.with([&](Connection& connection) -> Result<std::optional<ChunkRecord>> {
        auto row = TRY(connection.prepare(
            std::string(kSelectChunks) + "WHERE id = ?",
            { chunk_id.to_string() }));
        if (!TRY(row.step()))
            return std::nullopt;
        return TRY(read_chunk_record(row));
    });
}

// State and end time change in one statement, so no reader sees an ended state without its end.
// count_unsent_recordings depends on that time being set.
Result<void> mark_session_ended(SharedDatabase& database, Uuid session_id, std::string_view state, std::string_view ended_wall_time)
{
    return database.with([&](Connection& connection) -> Result<void> {
        TRY(connection.run(
            "UPDATE local_recording_sessions SET state = ?, ended_wall_time = ?, updated_at = datetime('now') WHERE id = ?",
            { state, ended_wall_time, session_id.to_string() }));
        return {};
    });
}

// Leaves ended_wall_time alone; ending a session goes through mark_session_ended. Both move
// updated_at, which latest_session_for_meeting sorts by.
Result<void> set_session_state(SharedDatabase& database, Uuid session_id, std::string_view state)
{
    return database.with([&](Connection& connection) -> Result<void> {
        TRY(connection.run("UPDATE local_recording_sessions SET state = ?, updated_at = datetime('now') WHERE id = ?",
            { state, session_id.to_string() }));
        return {};
    });
}

Result<void> register_chunk(Connection& connection, ChunkRecord const& chunk)
{
    auto const session_id = chunk.session_id.to_string();
    return connection.write_transaction([&]() -> Result<void> {
        // A chunk is looked up by its place in the session, not by its id, so a retry that carries
        // a new id still finds the first registration.
        auto existing = TRY(connection.prepare(
            "SELECT id, sha256 FROM local_audio_chunks WHERE session_id = ? AND channel = ? AND sequence = ?",
            { session_id, chunk.channel, std::int64_t { chunk.sequence } }));
        std::string chunk_id;
        if (TRY(existing.step())) {
            // The checksum alone decides whether this is the same chunk; differences in path,
            // times or size are ignored and the stored row stays as it was.
            if (TRY(existing.text(1)) != chunk.sha256)
                return fail(AppError::database(fmt::format("chunk sequence {} already registered with a different checksum", chunk.sequence)));
            // The job must point at the stored row. If sequence 4 was registered with id A and
            // comes again with id B and the same checksum, the job is for A, as B has no row.
            chunk_id = TRY(existing.text(0));
        } else {
            chunk_id = chunk.id.to_string();
            TRY(insert_chunk_row(connection, chunk));
        }
        // Runs for old and new rows alike, which restores a job that is missing; where one exists,
        // nothing is added.
        TRY(insert_upload_job(connection, session_id, chunk_id));
        return {};
    });
}

Result<void> register_chunk_on_shared(SharedDatabase& database, ChunkRecord const& chunk)
{
    // The shared database is accepted as a LockedConnection, so both ways of registering take the
    // same path and differ only in the lock they hold.
    return register_chunk_on_dedicated(database, chunk);
}

Result<void> register_chunk_on_dedicated(LockedConnection& connection, ChunkRecord const& chunk)
{
    return connection.with([&](Connection& locked) { return register_chunk(locked, chunk); });
}

// Chunks stored by insert_chunk_without_upload have no job either, so calling this for their
// session queues them too.
Result<std::uint32_t> enqueue_missing_uploads(SharedDatabase& database, Uuid session_id)
{
    auto const session = session_id.to_string();
    return database.with([&](Connection& connection) {
        return connection.write_transaction([&]() -> Result<std::uint32_t> {
            auto missing = TRY(connection.prepare(
                "SELECT c.id FROM local_audio_chunks c "
                "WHERE c.session_id = ? AND NOT EXISTS (SELECT 1 FROM upload_queue q WHERE q.chunk_id = c.id)",
                { session }));
            // The ids are collected before the first insert because the query reads upload_queue:
            // SQLite does not define whether a SELECT still being stepped sees rows added on its
            // own connection.
            std::vector<std::string> chunk_ids;
            while (TRY(missing.step()))
                chunk_ids.push_back(TRY(missing.text(0)));

            std::uint32_t added = 0;
            // Each insert adds 0 or 1, so the sum is the number of jobs really created and the
            // narrowing cast loses nothing.
            for (auto const& chunk_id : chunk_ids)
                added += static_cast<std::uint32_t>(TRY(insert_upload_job(connection, session, chunk_id)));
            return added;
        });
    });
}

Result<std::uint32_t> next_sequence_in_db(LockedConnection& database, Uuid session_id, audio::CaptureChannel channel)
{
    return database.with([&](Connection& connection) -> Result<std::uint32_t> {
        auto row = TRY(connection.prepare(
            "SELECT MAX(sequence) FROM local_audio_chunks WHERE session_id = ? AND channel = ?",
            { session_id.to_string(), audio::channel_name(channel) }));
        // MAX over no rows still answers one row, holding NULL, so the null test is what catches a
        // channel without chunks.
        if (!TRY(row.step()) || row.is_null(0))
            return 0u;
        auto const largest = TRY(row.uint32(0));
        // Adding 1 to 4294967295 would wrap to 0 and hand out a sequence from the start of the
        // channel again. Otherwise gaps are not filled: sequences 0, 1 and 5 give 6.
        if (largest == std::numeric_limits<std::uint32_t>::max())
            return fail(AppError::database(fmt::format("chunk sequence {} has no successor", largest)));
        return largest + 1;
    });
}

Result<std::optional<Uuid>> latest_session_for_meeting(SharedDatabase& database, Uuid server_meeting_id)
{
    return database.with([&](Connection& connection) -> Result<std::optional<Uuid>> {
        // updated_at has whole seconds only; the row inserted last wins a tie.
        auto row = TRY(connection.prepare(
            "SELECT id FROM local_recording_sessions WHERE server_meeting_id = ? ORDER BY updated_at DESC, rowid DESC LIMIT 1",
            { server_meeting_id.to_string() }));
        if (!TRY(row.step()))
            return std::nullopt;
        // Parsed without the nil fallback used for rows, so a damaged id is not passed on as the
        // nil session.
        return Uuid::parse(TRY(row.text(0)));
    });
}

}
