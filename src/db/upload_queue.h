#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "error/app_error.h"
#include "util/uuid.h"

// The upload jobs: one per chunk, kept after they are verified.
namespace mervalo::db {

// An unsent upload job is one whose status is not final: neither "verified" nor "abandoned"
// (of the vocabulary: "pending", "failed", "signing" and "uploading"). A status this version does
// not know counts as unsent, so that the audio behind it is kept. In a query, the condition on
// the job table aliased "q"; its two parameters take kVerified and kAbandoned, in that order.
inline constexpr std::string_view kUnsentJob = "q.status NOT IN (?, ?)";

// A job the uploader may send now, with what it needs of its chunk and session.
struct DueUpload {
    Uuid queue_id;
    Uuid chunk_id;
    Uuid meeting_id;
    std::string channel;
    std::int64_t sequence { 0 };
    std::string sha256;
    std::int64_t size_bytes { 0 };
    std::int64_t duration_ms { 0 };
    std::int64_t start_monotonic_ns { 0 };
    std::int64_t attempt_count { 0 };
};

// The bound account's waiting jobs ("pending" or "failed") that are due and whose session has a
// meeting, in their chunks' order, at most `limit`.
[[nodiscard]] Result<std::vector<DueUpload>> due_uploads(SharedDatabase&, std::uint32_t limit);
// A verified job is final: no status change reaches it.
[[nodiscard]] Result<void> set_upload_status(SharedDatabase&, Uuid queue_id, std::string_view status);
// Marks the job "failed", counts the attempt and makes it due again after the SQLite date
// modifier ("+N seconds").
[[nodiscard]] Result<void> record_upload_failure(SharedDatabase&, Uuid queue_id, std::string_view retry_modifier,
    std::string_view error);
// Abandons every unsent job of the session, as a discard does; failures are the caller's to drop.
[[nodiscard]] Result<void> abandon_unsent_uploads_for_session(SharedDatabase&, Uuid session_id);
// The chunks of the session whose jobs were abandoned.
[[nodiscard]] Result<std::vector<Uuid>> abandoned_chunk_ids(SharedDatabase&, Uuid session_id);

struct UploadProgress {
    std::uint32_t verified { 0 };
    std::uint32_t total { 0 };
};

// The session's jobs, all and verified, from the counts kept as jobs change, so a long
// recording's progress costs what a short one's does.
[[nodiscard]] Result<UploadProgress> session_upload_progress(SharedDatabase&, Uuid session_id);

}
