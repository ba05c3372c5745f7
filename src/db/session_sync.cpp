/*
 * Keeps the retry state of two steps per session, registration and then finalisation, in
 * local_session_sync. The due_ queries pick the sessions whose next time has come; an outcome is
 * written back through attach_meeting_to_session or mark_finalization_done on success, and through
 * the record_ functions on failure, which count the attempt and set the next time. Finalisation
 * follows registration because its query requires server_meeting_id. The queue reads filter by the
 * bound account, while the writes go by session id alone.
 */
#include "db/session_sync.h"

#include <fmt/format.h>

#include "db/queue_account.h"
#include "db/session_writes.h"
#include "db/upload_queue.h"
#include "db/vocabulary.h"

namespace mervalo::db {

namespace {

// The service's refusals that no retry changes: the recording waits for nobody.
constexpr std::string_view kNotFound = "not_found";
// Like kNotFound, this is compared with the whole stored error in count_unsent_recordings, so an
// error saved with other text around the code would still count as waiting.
constexpr std::string_view kReadOnlyAccount = "read_only_account";

// Sessions made before their sync rows existed have none; the caller holds the lock.
Result<void> ensure_sync_row(Connection& connection, std::string_view session_id)
{
    // An existing row keeps its counts, times and errors, as the insert is then ignored; this
    // makes the call harmless to repeat before any update.
    TRY(connection.run("INSERT OR IGNORE INTO local_session_sync (session_id) VALUES (?)", { session_id }));
    return {};
}

}

// The uploader reads the due registrations, the due finalisations and the unsent count on every
// tick: their texts are built once and their statements kept prepared.
Result<std::vector<SessionRow>> due_meeting_registrations(SharedDatabase& database, std::uint32_t limit)
{
    // The LEFT JOIN keeps sessions that have no sync row, and COALESCE turns their missing next
    // time into now, which makes them due at once. With an inner join or a bare comparison against
    // NULL they would never be offered. The "s." before the owner condition lands on its first
    // word, owner_user_id, and so picks the session's owner.
    static std::string const sql = fmt::format(R"sql(
        SELECT {} FROM local_recording_sessions s
        LEFT JOIN local_session_sync y ON y.session_id = s.id
        WHERE s.server_meeting_id IS NULL
          AND s.{owned}
          AND s.state IN (?, ?, ?, ?)
          AND COALESCE(y.registration_next_at, datetime('now')) <= datetime('now')
        ORDER BY s.started_wall_time ASC
        LIMIT ?)sql",
        kSessionRowColumns, fmt::arg("owned", kOwnedByBoundAccount));
    return database.with([&](Connection& connection) {
        return select_session_rows(connection, sql,
            { session_state::kRecording, session_state::kPaused, session_state::kFinalizing, session_state::kFinalized,
                std::int64_t { limit } });
    });
}

Result<void> record_registration_failure(SharedDatabase& database, Uuid session_id, std::string_view retry_modifier,
    std::string_view error)
{
    auto const id = session_id.to_string();
    return database.with([&](Connection& connection) {
        return connection.write_transaction([&]() -> Result<void> {
            // Without a row the UPDATE below would match nothing and still succeed: the attempt
            // would be lost, and the session would be due again on the next read instead of after
            // the delay.
            TRY(ensure_sync_row(connection, id));
            TRY(connection.run(R"sql(
                UPDATE local_session_sync
                SET registration_attempt_count = registration_attempt_count + 1,
                    registration_next_at = datetime('now', ?), registration_last_error = ?, updated_at = datetime('now')
                WHERE session_id = ?)sql",
                { retry_modifier, error, id }));
            return {};
        });
    });
}

Result<void> attach_meeting_to_session(SharedDatabase& database, SessionIdentity const& session)
{
    auto const id = session.id.to_string();
    return database.with([&](Connection& connection) {
        return connection.write_transaction([&]() -> Result<void> {
            // Only the meeting and updated_at change on an existing row, so a session that has
            // moved on from recording keeps its state. A missing row is inserted as recording, the
            // default start.
            TRY(write_session_row(connection, session, IfSessionExists::TakeMeeting));
            // due_finalizations uses an inner join on the sync row, so a session left without one
            // here would not be offered for finalisation later.
            TRY(ensure_sync_row(connection, id));
            TRY(connection.run(
                "UPDATE local_session_sync SET registration_last_error = NULL, updated_at = datetime('now') WHERE session_id = ?",
                { id }));
            return {};
        });
    });
}

Result<std::vector<SessionRow>> due_finalizations(SharedDatabase& database, std::uint32_t limit)
{
    // NOT EXISTS also holds for a session with no upload jobs at all, so an empty recording can be
    // finalised. Failed rows are taken along with pending ones, which is how a retry happens once
    // its next time has passed. The plain placeholders are filled in argument order, columns first
    // and the unsent condition second, while the owner condition goes in by name.
    static std::string const sql = fmt::format(R"sql(
        SELECT {} FROM local_recording_sessions s
        JOIN local_session_sync y ON y.session_id = s.id
        WHERE s.state = ?
          AND s.server_meeting_id IS NOT NULL
          AND s.{owned}
          AND y.finalization_status IN (?, ?)
          AND y.finalization_next_at <= datetime('now')
          AND NOT EXISTS (SELECT 1 FROM upload_queue q WHERE q.session_id = s.id AND {})
        ORDER BY s.ended_wall_time ASC
        LIMIT ?)sql",
        kSessionRowColumns, kUnsentJob, fmt::arg("owned", kOwnedByBoundAccount));
    return database.with([&](Connection& connection) {
        // The values follow the question marks in the finished text: the session state, the two
        // finalisation states, the two upload states used by kUnsentJob, then the limit. Moving a
        // condition in the query means moving its values here.
        return select_session_rows(connection, sql,
            { session_state::kFinalized, finalization_status::kPending, finalization_status::kFailed, upload_status::kVerified,
                upload_status::kAbandoned, std::int64_t { limit } });
    });
}

// The done status alone takes the session out of due_finalizations, so the next time and the
// attempt count can stay as they are. rearm_finalization also skips done rows.
Result<void> mark_finalization_done(SharedDatabase& database, Uuid session_id)
{
    return database.with([&](Connection& connection) -> Result<void> {
        TRY(connection.run(R"sql(
            UPDATE local_session_sync SET finalization_status = ?, finalization_last_error = NULL, updated_at = datetime('now')
            WHERE session_id = ?)sql",
            { finalization_status::kDone, session_id.to_string() }));
        return {};
    });
}

// Unlike record_registration_failure this makes no sync row, since due_finalizations offers only
// sessions that have one. For a session without one, nothing is counted. With the modifier "+30
// seconds", a failure at 12:00:00 is due again at 12:00:30.
Result<void> record_finalization_failure(SharedDatabase& database, Uuid session_id, std::string_view retry_modifier,
    std::string_view error)
{
    return database.with([&](Connection& connection) -> Result<void> {
        TRY(connection.run(R"sql(
            UPDATE local_session_sync
            SET finalization_status = ?, finalization_attempt_count = finalization_attempt_count + 1,
                finalization_next_at = datetime('now', ?), finalization_last_error = ?, updated_at = datetime('now')
            WHERE session_id = ?)sql",
            { finalization_status::kFailed, retry_modifier, error, session_id.to_string() }));
        return {};
    });
}

Result<SyncAttempts> load_sync_attempts(SharedDatabase& database, Uuid session_id)
{
    return database.with([&](Connection& connection) -> Result<SyncAttempts> {
        auto statement = TRY(connection.prepare(
            "SELECT registration_attempt_count, finalization_attempt_count FROM local_session_sync WHERE session_id = ?",
            { session_id.to_string() }));
        // No row means that no attempt was recorded yet, which is an answer and not an error.
        if (!TRY(statement.step()))
            return SyncAttempts {};
        return SyncAttempts { TRY(statement.int64(0)), TRY(statement.int64(1)) };
    });
}

Result<std::int64_t> count_unsent_recordings(SharedDatabase& database)
{
    // Sessions are counted, not jobs: one without a meeting and with five unsent jobs adds 1.
    // datetime() brings the stored end to the same text form as the right-hand side, so the
    // comparison is by time; an end of 10:00:00 starts to count at 10:02:00, and a session without
    // an end never does. COALESCE matters because NULL NOT IN (...) is not true, which would hide
    // sessions that have had no error yet.
    static std::string const sql = fmt::format(R"sql(
        SELECT COUNT(*) FROM local_recording_sessions s
        LEFT JOIN local_session_sync y ON y.session_id = s.id
        WHERE s.state IN (?, ?)
          AND s.{owned}
          AND datetime(s.ended_wall_time) <= datetime('now', '-120 seconds')
          AND (
            (s.server_meeting_id IS NULL AND COALESCE(y.registration_last_error, '') NOT IN (?, ?))
            OR EXISTS (
              SELECT 1 FROM upload_queue q
              WHERE q.session_id = s.id AND {} AND COALESCE(q.last_error, '') NOT IN (?, ?))))sql",
        kUnsentJob, fmt::arg("owned", kOwnedByBoundAccount));
    return database.with([&](Connection& connection) -> Result<std::int64_t> {
        // The two refusals are bound twice, first for the registration error and then, after the
        // upload states of kUnsentJob, for the job's error.
        auto statement = TRY(connection.prepare_kept(sql,
            { session_state::kFinalizing, session_state::kFinalized, kNotFound, kReadOnlyAccount, upload_status::kVerified,
                upload_status::kAbandoned, kNotFound, kReadOnlyAccount }));
        // COUNT(*) without grouping answers one row even when nothing matches, so the step's
        // result needs a check for failure only.
        TRY(statement.step());
        return statement.int64(0);
    });
}

}
