#include "recorder/active_recording.h"

#include "log/log.h"
#include "recorder/stop.h"

namespace mervalo::recorder {

WriterThread::~WriterThread()
{
    m_thread.request_stop();
    (void)join(std::chrono::seconds(2));
}

bool WriterThread::join(std::chrono::milliseconds limit)
{
    return join_within(m_thread, limit);
}

std::uint64_t RecordingTimes::active_seconds(platform::Clock::Instant now) const
{
    auto paused = paused_total;
    if (paused_since)
        paused += now - *paused_since;
    auto const elapsed = now - started;
    if (paused >= elapsed)
        return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed - paused).count());
}

void join_captures(ActiveRecording& recording, std::chrono::milliseconds limit)
{
    auto const session = recording.session_id.to_string();
    // Both stop at once: each capture completes its timeline up to the moment it stops, so one
    // left running while the other closes its device would go on recording past the stop.
    recording.microphone.request_stop();
    if (recording.system)
        recording.system->request_stop();
    if (!recording.microphone.join(limit))
        log::warn("mervalo_lib::recorder", "microphone_capture_join_timed_out session={}", session);
    if (recording.system && !recording.system->join(limit))
        log::warn("mervalo_lib::recorder", "system_capture_join_timed_out session={}", session);
}

}
