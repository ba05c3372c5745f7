#include "db/upload_queue.h"

#include <fmt/format.h>

#include "db/queue_account.h"
#include "db/sessions.h"
#include "db/vocabulary.h"

namespace mervalo::db {

// Called on every pass of the uploader, while a recording adds a job every few seconds. The
// waiting jobs are indexed in their chunks' order (q.chunk_sequence is the chunk's sequence,
// copied into its job), so the query walks that index and stops at the limit instead of sorting
// every waiting job. The index is named because the planner, without statistics, prefers the
// status index and sorts. SQLite uses a partial index only when the query names the index's own
// literals, so the waiting statuses are written here as the index "idx_queue_waiting_by_sequence"
// writes them, not bound. The statement is kept prepared between passes.
Result<std::vector<DueUpload>> due_uploads(SharedDatabase& database, std::uint32_t limit)
{
    static std::string const sql = fmt::format(R"sql(
        SELECT q.id, c.id, s.server_meeting_id, c.channel, c.sequence, c.sha256, c.size_bytes,
               c.duration_ms, c.start_monotonic_ns, q.attempt_count
        FROM upload_queue q INDEXED BY idx_queue_waiting_by_sequence
        JOIN local_audio_chunks c ON c.id = q.chunk_id
        JOIN local_recording_sessions s ON s.id = q.session_id
        WHERE q.status IN ('pending', 'failed')
          AND q.next_attempt_at <= datetime('now')
          AND s.server_meeting_id IS NOT NULL
          AND s.{}
        ORDER BY q.chunk_sequence ASC
        LIMIT ?)sql",
        kOwnedByBoundAccount);
    return database.with([&](Connection& connection) -> Result<std::vector<DueUpload>> {
        auto statement = TRY(connection.prepare_kept(sql, { std::int64_t { limit } }));
        std::vector<DueUpload> uploads;
        while (TRY(statement.step())) {
            uploads.push_back(DueUpload {
                .queue_id = parse_uuid_or_nil(TRY(statement.text(0))),
                .chunk_id = parse_uuid_or_nil(TRY(statement.text(1))),
                .meeting_id = parse_uuid_or_nil(TRY(statement.text(2))),
                .channel = TRY(statement.text(3)),
                .sequence = TRY(statement.int64(4)),
                .sha256 = TRY(statement.text(5)),
                .size_bytes = TRY(statement.int64(6)),
                .duration_ms = TRY(statement.int64(7)),
                .start_monotonic_ns = TRY(statement.int64(8)),
                .attempt_count = TRY(statement.int64(9)),
            });
        }
        return uploads;
    });
}

Result<void> set_upload_status(SharedDatabase& database, Uuid queue_id, std::string_view status)
{
    return database.with([&](Connection& connection) -> Result<void> {
        TRY(connection.run("UPDATE upload_queue SET status = ?, updated_at = datetime('now') WHERE id = ? AND status != ?",
            { status, queue_id.to_string(), upload_status::kVerified }));
        return {};
    });
}

Result<void> record_upload_failure(SharedDatabase& database, Uuid queue_id, std::string_view retry_modifier, std::string_view error)
{
    return database.with([&](Connection& connection) -> Result<void> {
        TRY(connection.run(R"sql(
            UPDATE upload_queue
            SET status = ?, attempt_count = attempt_count + 1, next_attempt_at = datetime('now', ?),
                last_error = ?, updated_at = datetime('now')
            WHERE id = ? AND status != ?)sql",
            { upload_status::kFailed, retry_modifier, error, queue_id.to_string(), upload_status::kVerified }));
        return {};
    });
}

Result<void> abandon_unsent_uploads_for_session(SharedDatabase& database, Uuid session_id)
{
    auto const sql = fmt::format("UPDATE upload_queue AS q SET status = ?, updated_at = datetime('now') WHERE q.session_id = ? AND {}",
        kUnsentJob);
    return database.with([&](Connection& connection) -> Result<void> {
        TRY(connection.run(sql, { upload_status::kAbandoned, session_id.to_string(), upload_status::kVerified, upload_status::kAbandoned }));
        return {};
    });
}

Result<std::vector<Uuid>> abandoned_chunk_ids(SharedDatabase& database, Uuid session_id)
{
    return database.with([&](Connection& connection) -> Result<std::vector<Uuid>> {
        auto statement = TRY(connection.prepare("SELECT chunk_id FROM upload_queue WHERE session_id = ? AND status = ?",
            { session_id.to_string(), upload_status::kAbandoned }));
        std::vector<Uuid> ids;
        while (TRY(statement.step()))
            ids.push_back(parse_uuid_or_nil(TRY(statement.text(0))));
        return ids;
    });
}

Result<UploadProgress> session_upload_progress(SharedDatabase& database, Uuid session_id)
{
    return database.with([&](Connection& connection) -> Result<UploadProgress> {
        auto statement = TRY(connection.prepare(
            "SELECT COALESCE(SUM(jobs), 0), COALESCE(SUM(jobs) FILTER (WHERE status = ?), 0) FROM session_upload_counts "
            "WHERE session_id = ?",
            { upload_status::kVerified, session_id.to_string() }));
        TRY(statement.step());
        UploadProgress progress;
        progress.total = TRY(statement.uint32(0));
        progress.verified = TRY(statement.uint32(1));
        return progress;
    });
}

}
