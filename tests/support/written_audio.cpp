/*
 * Reads the live recording's per-channel sample counters through the recorder's own accessor and
 * polls them until both have grown, so tests wait for real progress.
 */
#include "support/written_audio.h"

#include <thread>

#include "recorder/active_recording.h"

namespace mervalo::test {

ChannelSamples samples_written(recorder::Recorder& recorder)
{
    return recorder.with_active([](std::unique_ptr<recorder::ActiveRecording> const& active) {
        if (!active)
            return ChannelSamples {};
        return ChannelSamples { active->progress->samples_written[0].load(), active->progress->samples_written[1].load() };
    });
}

bool wait_for_audio_written(recorder::Recorder& recorder, ChannelSamples since, std::chrono::seconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto const now = samples_written(recorder);
        // Both channels must pass their own baseline; one running ahead does not end the wait. The
        // counters are read before the deadline is tested, so even a zero limit gets one look.
        if (now[0] > since[0] && now[1] > since[1])
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}
