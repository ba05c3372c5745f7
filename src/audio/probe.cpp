/*
 * Measures how loud a capture device is by running it for a few seconds and keeping the highest
 * block level. Both checks start through the same helper, which ties a fresh queue to a new
 * capture, then take blocks from that queue until the clock passes the clamped duration, and
 * finally join the capture. The test answers one peak; the probe also emits a level at intervals
 * and can end early.
 */
#include "audio/probe.h"
#include "util/json_values.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace mervalo::audio {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kTestDefaultSeconds = 3;
// An audio check is a few seconds; the limit keeps an absurd request from overflowing the
// clock arithmetic or holding a device for hours.
constexpr std::uint64_t kTestMaxSeconds = 60;
constexpr std::uint64_t kProbeDefaultSeconds = 10;
constexpr std::uint64_t kProbeMaxSeconds = 15;
// A loop looks at the clock between waits, so this bounds how far a silent device can carry a test
// past its duration, about 50 ms.
constexpr auto kTestWait = 50ms;
constexpr auto kProbeWait = 20ms;
constexpr auto kReportInterval = 100ms;
constexpr auto kStopLimit = 5s;

void raise_peak(float& peak, float level)
{
    if (!std::isnan(level))
        peak = std::max(peak, level);
}

// The level as JSON in its shortest text, so 0.1f goes out as 0.1 and not 0.10000000149011612.
struct StartedCheck {
    CaptureHandle handle;
    AudioSender queue;
    platform::Clock::Instant started_at;
};

// The start time is read after the capture has started, so a slow device opening takes nothing
// from the measured seconds. A failed start returns its error before any loop runs.
Result<StartedCheck> start_check(CaptureServices const& services, LevelCheck const& check)
{
    auto queue = std::make_shared<AudioQueue>();
    CaptureConfig const config { check.device_id, std::nullopt, check.channel, check.channel };
    auto handle = TRY(start_capture(config, queue, services));
    return StartedCheck { std::move(handle), std::move(queue), services.clock->now() };
}

}

// No value gives 3 seconds, 0 is raised to 1 and 500 is cut to 60.
std::chrono::seconds audio_test_duration(std::optional<std::uint64_t> seconds)
{
    return std::chrono::seconds(std::clamp<std::uint64_t>(seconds.value_or(kTestDefaultSeconds), 1, kTestMaxSeconds));
}

std::chrono::seconds audio_probe_duration(std::optional<std::uint64_t> seconds)
{
    return std::chrono::seconds(std::clamp<std::uint64_t>(seconds.value_or(kProbeDefaultSeconds), 1, kProbeMaxSeconds));
}

Result<float> test_audio_channel_task(CaptureServices const& services, LevelCheck const& check)
{
    auto const duration = audio_test_duration(check.seconds);
    auto started = TRY(start_check(services, check));
    float peak = 0.0f;
    while (services.clock->now() - started.started_at < duration) {
        if (auto block = started.queue->receive_for(kTestWait))
            raise_peak(peak, block->level);
    }
    (void)started.handle.join(kStopLimit);
    return peak;
}

Result<float> probe_audio_channel_task(CaptureServices const& services, platform::Shell& shell, LevelCheck const& check, std::optional<float> stop_above)
{
    auto const duration = audio_probe_duration(check.seconds);
    auto started = TRY(start_check(services, check));
    // The window peak restarts after each report, while the overall peak keeps the maximum for the
    // stop test and the answer.
    float window_peak = 0.0f;
    float overall_peak = 0.0f;
    auto next_report = started.started_at + kReportInterval;
    while (services.clock->now() - started.started_at < duration) {
        if (auto block = started.queue->receive_for(kProbeWait)) {
            raise_peak(window_peak, block->level);
            raise_peak(overall_peak, block->level);
        }
        auto const now = services.clock->now();
        if (now < next_report)
            continue;
        shell.emit(kAudioProbeLevelEvent, { { "channel", channel_name(check.channel) }, { "level", json_float(window_peak) } });
        // Counted from now and not from the missed deadline, so a late pass causes no burst: a
        // report at 115 ms puts the next at 215 ms.
        next_report = now + kReportInterval;
        // Tested after the emit, so the level that ends the probe has already been reported.
        if (stop_above && overall_peak > *stop_above)
            break;
        window_peak = 0.0f;
    }
    (void)started.handle.join(kStopLimit);
    return overall_peak;
}

}
