#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/capture.h"
#include "platform/shell.h"

namespace mervalo::audio {

inline constexpr std::string_view kAudioProbeLevelEvent = "mervalo://audio-probe-level";

// Which device to check and for how long; no session, nothing on disk.
struct LevelCheck {
    CaptureChannel channel { CaptureChannel::Microphone };
    // None means the system default device.
    std::optional<std::string> device_id;
    std::optional<std::uint64_t> seconds;
};

// How long each check captures for the `seconds` asked.
[[nodiscard]] std::chrono::seconds audio_test_duration(std::optional<std::uint64_t> seconds);
[[nodiscard]] std::chrono::seconds audio_probe_duration(std::optional<std::uint64_t> seconds);

// Captures the channel for `seconds` (default 3, at least 1, at most 60) and answers the
// loudest block level seen, 0 when no block came.
[[nodiscard]] Result<float> test_audio_channel_task(CaptureServices const&, LevelCheck const&);

// Captures for `seconds` (default 10, clamped to 1..15), reporting the loudest level of each
// 100 ms to every window, and ends early once the level passed `stop_above`. Answers the
// loudest level of the whole probe.
[[nodiscard]] Result<float> probe_audio_channel_task(CaptureServices const&, platform::Shell&, LevelCheck const&, std::optional<float> stop_above);

}
