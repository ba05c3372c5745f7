#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "db/database.h"
#include "error/app_error.h"
#include "util/uuid.h"

namespace mervalo::db {

// One session's upload accounting at a moment: files, rows, jobs by status and finalisation.
struct UploadQueueSnapshot {
    Uuid session_id;
    // The row's state, or "missing" without a row.
    std::string session_state;
    bool has_server_meeting_id { false };
    std::uint32_t files_on_disk { 0 };
    std::uint32_t chunks_in_db { 0 };
    // Every job, whatever its status.
    std::uint32_t queue_total { 0 };
    // Still to be uploaded: "pending" and "failed" jobs.
    std::uint32_t queue_pending { 0 };
    std::uint32_t queue_failed { 0 };
    std::uint32_t queue_verified { 0 };
    std::uint32_t queue_abandoned { 0 };
    // The sync row's status, or "missing" without one.
    std::string finalization_status;
    std::optional<std::string> finalization_next_at;
    // The earliest due time among the jobs still to be uploaded.
    std::optional<std::string> next_pending_retry_at;

    bool operator==(UploadQueueSnapshot const&) const = default;
};

// The count of chunk files on disk comes from the caller, who knows the session's folders. While
// a chunk writer still registers on its own connection, counts may differ by its new chunks.
[[nodiscard]] Result<UploadQueueSnapshot> build_upload_queue_snapshot(SharedDatabase&, Uuid session_id, std::uint32_t files_on_disk);

// The one JSON form, used by the snapshot command and inside the stop summary; keys in field order.
[[nodiscard]] nlohmann::ordered_json upload_queue_snapshot_json(UploadQueueSnapshot const&);

}
