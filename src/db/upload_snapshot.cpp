/*
 * Gathers one session's upload state from several tables into a flat snapshot and turns that
 * snapshot into JSON. All the reads share one `database.with` call, and the first that fails ends
 * the build with its error, so no partly filled snapshot is returned. A session without rows is
 * still a valid result, with zero counts and "missing" statuses.
 */
#include "db/upload_snapshot.h"

#include <nlohmann/json.hpp>

#include "db/vocabulary.h"

namespace mervalo::db {

namespace {

// The SQL must be an aggregate without GROUP BY, which yields one row even when nothing matches:
// the step's answer is not checked before column 0 is read.
Result<std::uint32_t> count_rows(Connection& connection, std::string_view sql, std::initializer_list<SqlValue> parameters)
{
    auto row = TRY(connection.prepare(sql, parameters));
    TRY(row.step());
    return row.uint32(0);
}


// Needs the connection that `database.with` lends, and must not outlive that call.
Result<UploadQueueSnapshot> build_locked(Connection& connection, Uuid session_id, std::uint32_t files_on_disk)
{
    auto const id = session_id.to_string();
    UploadQueueSnapshot snapshot;
    snapshot.session_id = session_id;
    snapshot.files_on_disk = files_on_disk;

    auto session = TRY(connection.prepare("SELECT state, server_meeting_id FROM local_recording_sessions WHERE id = ?", { id }));
    if (TRY(session.step())) {
        snapshot.session_state = TRY(session.text(0));
        snapshot.has_server_meeting_id = !session.is_null(1);
    } else {
        snapshot.session_state = session_state::kMissing;
    }

    // The counts kept as rows change (migration "0005_session_counts"): flat however long the session.
    snapshot.chunks_in_db = TRY(count_rows(connection, "SELECT COALESCE(SUM(chunks), 0) FROM session_chunk_counts WHERE session_id = ?", { id }));
    // Expects one row per status, since the per-status fields are assigned, not summed. With
    // pending 3, failed 2 and verified 5, queue_total is 10, queue_pending 5, queue_failed 2 and
    // queue_verified 5. Any other status, such as "uploading", adds to the total alone, so the
    // total can exceed the sum of the parts.
    auto jobs = TRY(connection.prepare("SELECT status, jobs FROM session_upload_counts WHERE session_id = ?", { id }));
    while (TRY(jobs.step())) {
        auto const status = TRY(jobs.text(0));
        auto const count = TRY(jobs.uint32(1));
        snapshot.queue_total += count;
        if (status == upload_status::kPending || status == upload_status::kFailed)
            snapshot.queue_pending += count;
        if (status == upload_status::kFailed)
            snapshot.queue_failed = count;
        else if (status == upload_status::kVerified)
            snapshot.queue_verified = count;
        else if (status == upload_status::kAbandoned)
            snapshot.queue_abandoned = count;
    }

    auto sync = TRY(connection.prepare(
        "SELECT finalization_status, finalization_next_at FROM local_session_sync WHERE session_id = ?", { id }));
    if (TRY(sync.step())) {
        snapshot.finalization_status = TRY(sync.text(0));
        snapshot.finalization_next_at = TRY(sync.text(1));
    } else {
        snapshot.finalization_status = finalization_status::kMissing;
    }

    // MIN over no waiting jobs still gives one row, holding NULL, which becomes an empty optional.
    // Times in datetime() format sort as text in time order, so MIN finds the earliest.
    auto retry = TRY(connection.prepare(
        "SELECT MIN(next_attempt_at) FROM upload_queue WHERE session_id = ? AND status IN (?, ?)",
        { id, upload_status::kPending, upload_status::kFailed }));
    TRY(retry.step());
    snapshot.next_pending_retry_at = TRY(retry.optional_text(0));
    return snapshot;
}

}

Result<UploadQueueSnapshot> build_upload_queue_snapshot(SharedDatabase& database, Uuid session_id, std::uint32_t files_on_disk)
{
    return database.with([&](Connection& connection) { return build_locked(connection, session_id, files_on_disk); });
}

nlohmann::ordered_json upload_queue_snapshot_json(UploadQueueSnapshot const& snapshot)
{
    // The return type is spelled out because the two branches return different types. An absent
    // time becomes JSON null, so its key is still present.
    auto const optional_text = [](std::optional<std::string> const& text) -> nlohmann::ordered_json {
        if (!text)
            return nullptr;
        return *text;
    };
    return {
        { "session_id", snapshot.session_id.to_string() },
        { "session_state", snapshot.session_state },
        { "has_server_meeting_id", snapshot.has_server_meeting_id },
        { "files_on_disk", snapshot.files_on_disk },
        { "chunks_in_db", snapshot.chunks_in_db },
        { "queue_total", snapshot.queue_total },
        { "queue_pending", snapshot.queue_pending },
        { "queue_failed", snapshot.queue_failed },
        { "queue_verified", snapshot.queue_verified },
        { "queue_abandoned", snapshot.queue_abandoned },
        { "finalization_status", snapshot.finalization_status },
        { "finalization_next_at", optional_text(snapshot.finalization_next_at) },
        { "next_pending_retry_at", optional_text(snapshot.next_pending_retry_at) },
    };
}

}
