#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "db/upload_snapshot.h"
#include "error/app_error.h"
#include "util/uuid.h"

namespace mervalo::recorder {

class Recorder;

// The answer of a stop and of a discard.
struct StopSummary {
    Uuid session_id;
    std::optional<Uuid> meeting_id;
    std::uint64_t duration_seconds { 0 };
    // The chunks stored when the stop answered.
    std::uint32_t chunk_count { 0 };
    // The session's upload state, taken by a finalising stop.
    std::optional<db::UploadQueueSnapshot> upload_handoff;
    // The writer had not stored every chunk when the stop gave up waiting for it: the session
    // stays "recording", and the rest of its audio comes back with the recovery after the next
    // start.
    bool left_for_recovery { false };
};

// A recording is at most five hours long as far as the service is told.
inline constexpr std::uint64_t kMaxRecordedSeconds = 18'000;

enum class Finalize { Yes, No };

// The user's stop: stops the threads, makes the database agree with the chunk files on disk and
// marks the session finalised, which schedules its finalisation with the service.
[[nodiscard]] Result<StopSummary> stop_and_finalize(Recorder&);

// Stops the threads of the stored recording; none when there is none. Without finalising, the
// session stays "recording" so that it is recovered after the next start. The caller holds the
// recorder's control lock.
[[nodiscard]] Result<std::optional<StopSummary>> stop_session(Recorder&, Finalize);

// The exit flush: stops an active recording without finalising it, after any stop or discard in
// progress. None when nothing records.
[[nodiscard]] std::optional<Result<std::optional<StopSummary>>> flush_active_recording(Recorder&);

// Waits at most `limit` for the thread; a thread that takes longer is left to end on its own.
[[nodiscard]] bool join_within(std::jthread&, std::chrono::milliseconds limit);

}
