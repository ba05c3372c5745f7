/*
 * Reads and changes session, chunk and sync rows for recovery, each function holding the shared
 * database for a single statement. A session keeps coming back from load_interrupted_sessions
 * while its state matches, until mark_session_recovered sets its flag; rearm_finalization makes
 * its finalisation due again. None of these statements filters by the bound account, so they reach
 * the rows of every owner.
 */
#include "db/session_recovery.h"

#include <fmt/format.h>

namespace mervalo::db {

Result<void> delete_removed_sessions(SharedDatabase& database)
{
    return database.with([](Connection& connection) -> Result<void> {
        TRY(connection.run("DELETE FROM local_recording_sessions WHERE state IN (?, ?, ?)",
            { session_state::kDiscardRequested, session_state::kDiscarded, session_state::kRecoveryDeleted }));
        return {};
    });
}

Result<std::vector<SessionRow>> load_interrupted_sessions(SharedDatabase& database)
{
    auto const sql = fmt::format(R"sql(
        SELECT {} FROM local_recording_sessions s
        WHERE s.state IN (?, ?, ?) AND s.recovered = 0
        ORDER BY s.started_wall_time DESC)sql",
        kSessionRowColumns);
    return database.with([&](Connection& connection) {
        return select_session_rows(connection, sql, { session_state::kRecording, session_state::kPaused, session_state::kFinalizing });
    });
}

// Lists the same three states as the query in load_interrupted_sessions, so the two must change
// together. The recovered flag plays no part here.
bool is_interrupted_state(std::string_view state)
{
    return state == session_state::kRecording || state == session_state::kPaused || state == session_state::kFinalizing;
}

Result<void> delete_chunk_row(SharedDatabase& database, Uuid chunk_id)
{
    return database.with([&](Connection& connection) -> Result<void> {
        TRY(connection.run("DELETE FROM local_audio_chunks WHERE id = ?", { chunk_id.to_string() }));
        return {};
    });
}

Result<void> mark_session_recovered(SharedDatabase& database, Uuid session_id)
{
    return database.with([&](Connection& connection) -> Result<void> {
        TRY(connection.run("UPDATE local_recording_sessions SET recovered = 1 WHERE id = ?", { session_id.to_string() }));
        return {};
    });
}

// A failed finalisation waiting for a time an hour ahead becomes pending and due now. A session
// without a sync row gets none, and the call still succeeds.
Result<void> rearm_finalization(SharedDatabase& database, Uuid session_id)
{
    return database.with([&](Connection& connection) -> Result<void> {
        TRY(connection.run(R"sql(
            UPDATE local_session_sync
            SET finalization_status = ?, finalization_next_at = datetime('now'), finalization_last_error = NULL,
                updated_at = datetime('now')
            WHERE session_id = ? AND finalization_status != ?)sql",
            { finalization_status::kPending, session_id.to_string(), finalization_status::kDone }));
        return {};
    });
}

}
