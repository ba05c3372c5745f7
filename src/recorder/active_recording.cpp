#include "recorder/active_recording.h"

namespace mervalo::recorder {

std::uint64_t active_seconds(ActiveRecording const& recording, platform::Clock::Instant now)
{
    auto paused = recording.paused_total;
    if (recording.paused_since)
        paused += now - *recording.paused_since;
    auto const elapsed = now - recording.started;
    if (paused >= elapsed)
        return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed - paused).count());
}

}
