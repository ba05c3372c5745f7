#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/sessions.h"
#include "error/app_error.h"
#include "util/uuid.h"

// The sessions' own work with the service: registering a meeting for each, and finalising it
// once its chunks are sent. Only the bound account's sessions are offered.
namespace mervalo::db {

// Sessions without a meeting that are recording or finished, whose registration is due, oldest
// start first, at most `limit`.
[[nodiscard]] Result<std::vector<SessionRow>> due_meeting_registrations(SharedDatabase&, std::uint32_t limit);
// Counts the attempt, keeps the error and makes the registration due again after the SQLite date
// modifier ("+N seconds"), in one transaction (the sync row is made when missing).
[[nodiscard]] Result<void> record_registration_failure(SharedDatabase&, Uuid session_id, std::string_view retry_modifier,
    std::string_view error);
// The one writer of a session's meeting: the session takes the meeting (its row is made from the
// identity when missing), and its registration's last error is cleared, in one transaction.
[[nodiscard]] Result<void> attach_meeting_to_session(SharedDatabase&, SessionIdentity const&);

// Finalised sessions with a meeting and no unsent upload job, whose finalisation is due, oldest
// end first, at most `limit`.
[[nodiscard]] Result<std::vector<SessionRow>> due_finalizations(SharedDatabase&, std::uint32_t limit);
[[nodiscard]] Result<void> mark_finalization_done(SharedDatabase&, Uuid session_id);
// Marks the finalisation "failed", counts the attempt and makes it due again after the modifier.
[[nodiscard]] Result<void> record_finalization_failure(SharedDatabase&, Uuid session_id, std::string_view retry_modifier,
    std::string_view error);

struct SyncAttempts {
    std::int64_t registration { 0 };
    std::int64_t finalization { 0 };
};

// Both zero when the session has no sync row.
[[nodiscard]] Result<SyncAttempts> load_sync_attempts(SharedDatabase&, Uuid session_id);

// Recordings that ended over two minutes ago and still wait for the service: without a meeting,
// or with an unsent upload job, unless the service refused them for good ("not_found",
// "read_only_account").
[[nodiscard]] Result<std::int64_t> count_unsent_recordings(SharedDatabase&);

}
