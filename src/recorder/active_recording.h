#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/capture.h"
#include "chunker/writer_thread.h"
#include "platform/clock.h"
#include "util/uuid.h"

namespace mervalo::recorder {

// The recording that runs, from the end of a successful start until a stop or discard takes it
// out. It owns the capture handles and the writer thread, so dropping it releases them.
// The chunk-writer thread. Stopping it asks the writer to drain the queue and close both
// channels' last chunks; dropped without a stop, it is told to finish and waited for only as
// long as a capture thread.
class WriterThread {
public:
    explicit WriterThread(std::jthread thread)
        : m_thread(std::move(thread))
    {
    }
    WriterThread(WriterThread&&) noexcept = default;
    WriterThread& operator=(WriterThread&&) noexcept = default;
    ~WriterThread();

    void request_stop() { m_thread.request_stop(); }
    // Waits at most `limit`; a writer that takes longer is left to end on its own.
    [[nodiscard]] bool join(std::chrono::milliseconds limit);

private:
    std::jthread m_thread;
};

// When a recording started and how long it has been paused, on the monotonic clock.
struct RecordingTimes {
    platform::Clock::Instant started;
    // The pauses that have ended.
    std::chrono::nanoseconds paused_total { 0 };
    std::optional<platform::Clock::Instant> paused_since;

    // Whole seconds recorded, pauses left out (a pause in progress counts up to now); never negative.
    [[nodiscard]] std::uint64_t active_seconds(platform::Clock::Instant now) const;
};

struct ActiveRecording {
    Uuid session_id;
    std::string title;
    std::string source;
    RecordingTimes times;
    platform::Clock::WallTime started_wall;
    std::optional<platform::Clock::WallTime> paused_at;
    std::optional<Uuid> meeting_id;
    // The system capture records the whole system sound where only a meeting's process was
    // wanted, or there is no system capture at all.
    bool system_fell_back { false };

    audio::CaptureHandle microphone;
    std::optional<audio::CaptureHandle> system;
    WriterThread writer;
    std::shared_ptr<chunker::WriterProgress> progress;
    std::shared_ptr<chunker::ClosedChunkCount> closed_chunks;
    // Set when the recording is thrown away: the writer then writes nothing more.
    std::shared_ptr<std::atomic<bool>> discarded;
};

// Stops both captures and waits at most `limit` for each; one that takes longer is left to end
// on its own, with a warning.
void join_captures(ActiveRecording&, std::chrono::milliseconds limit);

}
