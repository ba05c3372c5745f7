#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "detection/detection_mode.h"
#include "detection/detection_state.h"
#include "detection/meeting_platform.h"

namespace mervalo::platform {
class Clock;
class ProcessList;
class Shell;
class WindowList;
}

namespace mervalo::detection {

// 5 hours of 16 kHz audio in one channel.
inline constexpr std::uint64_t kDurationCapSamples = 288'000'000;
// A meeting seen this long without a break is announced.
inline constexpr std::chrono::seconds kAnnounceAfter { 8 };
// A tracked meeting out of sight this long has ended (recording) or is forgotten (idle).
inline constexpr std::chrono::seconds kMeetingGoneAfter { 12 };
// How long a stop of an untracked recording keeps the next meeting from being announced.
inline constexpr std::chrono::seconds kStopMarkerLifetime { 600 };

// What one detection pass needs from the rest of the application. Every function is called on
// the detection thread, with none of the detection locks held.
struct DetectionContext {
    platform::Clock const& clock;
    platform::ProcessList& processes;
    platform::WindowList& windows;
    // Events go to every window; a failed emit is the shell's business.
    platform::Shell& shell;
    // The stored text of an application setting; none when it is unset or cannot be read.
    std::function<std::optional<std::string>(std::string_view key)> read_setting;
    // The larger of the active recording's two written-sample counters (microphone, system),
    // read under the recorder's lock; none when no recording is active. A paused one is active.
    std::function<std::optional<std::uint64_t>()> active_recording_samples;
    // Shows, un-minimises and focuses the main window.
    std::function<void()> reveal_main_window;
};

// The platform's mode from the setting "detection." plus its key, read afresh on every call;
// Ask when unset or unreadable.
[[nodiscard]] DetectionMode detection_mode_for(DetectionContext const&, MeetingPlatform);

// One pass of the detector. While a recording is active it watches the duration cap and whether
// the recorded meeting is still on screen; otherwise, while a user is signed in, it looks for
// meetings and announces one that has been seen steadily for `kAnnounceAfter`.
void run_detection_pass(DetectionState&, DetectionContext const&);

}
