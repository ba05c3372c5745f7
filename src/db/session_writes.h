#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/database.h"
#include "db/sessions.h"
#include "db/vocabulary.h"
#include "error/app_error.h"
#include "util/uuid.h"

// The writes of session rows, one writer for every way a row is made, and the other single-row
// changes that the recorder, the import and the local audio commands make.
namespace mervalo::db {

// How a new row begins: a recording's "recording", an import's already ended.
struct SessionStart {
    std::string_view state { session_state::kRecording };
    std::optional<std::string> ended_wall_time;
};

// What writing a session row does to a row that exists with its id.
enum class IfSessionExists {
    Fail,
    Keep,
    // The row keeps everything but takes the identity's meeting.
    TakeMeeting,
};

// The one writer of session rows; the caller holds the connection's lock.
[[nodiscard]] Result<void> write_session_row(Connection&, SessionIdentity const&, IfSessionExists, SessionStart const& = {});
// Fails with Database when a row with the id exists.
[[nodiscard]] Result<void> insert_new_session(SharedDatabase&, SessionIdentity const&, SessionStart const& = {});
// The row's chunk rows, upload jobs and sync row go with it.
[[nodiscard]] Result<void> delete_session_row(SharedDatabase&, Uuid session_id);

// A chunk row as it is registered, "closed"; the caller holds the connection's lock.
[[nodiscard]] Result<void> insert_chunk_row(Connection&, ChunkRecord const&);
// A chunk that is never uploaded, as an import keeps it.
[[nodiscard]] Result<void> insert_chunk_without_upload(SharedDatabase&, ChunkRecord const&);

// What the database holds about a session folder's session.
struct SessionKeepFacts {
    std::string state;
    // None when the session has no sync row.
    std::optional<std::string> finalization_status;
    // Unsent upload jobs.
    std::int64_t pending_uploads { 0 };
};

// None when the session has no row.
[[nodiscard]] Result<std::optional<SessionKeepFacts>> load_session_keep_facts(SharedDatabase&, Uuid session_id);

}
