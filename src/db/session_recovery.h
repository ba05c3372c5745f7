#pragma once

#include <vector>

#include "db/database.h"
#include "db/sessions.h"
#include "error/app_error.h"
#include "util/uuid.h"

// The statements behind finding, recovering and nudging sessions that a crash or a quit left
// unfinished.
namespace mervalo::db {

// Deletes the rows of sessions already thrown away ("discard_requested", "discarded",
// "recovery_deleted"); their chunk rows, upload jobs and sync rows go with them. Their folders
// are not touched.
[[nodiscard]] Result<void> delete_removed_sessions(SharedDatabase&);
// Sessions still "recording", "paused" or "finalizing" that were never recovered, newest start
// first.
[[nodiscard]] Result<std::vector<SessionRow>> load_interrupted_sessions(SharedDatabase&);
// Whether a session in this state was cut off before its stop finalised it.
[[nodiscard]] bool is_interrupted_state(std::string_view state);
// The chunk's upload job goes with it.
[[nodiscard]] Result<void> delete_chunk_row(SharedDatabase&, Uuid chunk_id);
[[nodiscard]] Result<void> mark_session_recovered(SharedDatabase&, Uuid session_id);
// Makes a finalisation that has not succeeded due now, with its last error cleared; one that is
// done stays done, and the attempt count is kept.
[[nodiscard]] Result<void> rearm_finalization(SharedDatabase&, Uuid session_id);

}
