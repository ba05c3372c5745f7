#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "detection/meeting_candidate.h"
#include "detection/meeting_platform.h"
#include "platform/clock.h"

namespace mervalo::detection {

using Instant = platform::Clock::Instant;

// A value behind a lock of its own. `with` runs a short function on it under the lock; nothing
// that waits, emits or calls a port belongs inside.
template <typename T>
class Locked {
public:
    template <typename Function>
    decltype(auto) with(Function&& function)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Function>(function)(m_value);
    }
    template <typename Function>
    decltype(auto) with(Function&& function) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Function>(function)(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value {}; // Guarded by m_mutex.
};

// The meeting the detector follows.
struct TrackedMeeting {
    std::string meeting_key;
    Instant last_seen;
};

// What the detector remembers between passes.
struct DetectionRecords {
    std::optional<TrackedMeeting> tracked;
    // When a recording that had no tracked meeting was last stopped or discarded: the next
    // meeting that shows up soon after is taken silently instead of being announced.
    std::optional<Instant> untracked_stop_at;
    // The last idle pass in which some platform showed a meeting.
    std::optional<Instant> last_sighting;
    // Since when each platform's meeting has been seen without a break.
    std::map<MeetingPlatform, Instant> first_seen;
    // The end of the tracked meeting was announced and it has not been seen since.
    bool end_notified = false;
};

// The detection fields of the application state. Each lock is taken alone, never two at once.
struct DetectionState {
    Locked<DetectionRecords> records;
    // The last announced detection, until the interface clears it.
    Locked<std::optional<MeetingDetectedEvent>> pending_announcement;
    // A meeting end was announced during the current recording and not dismissed.
    Locked<bool> meeting_ended;
    // The duration cap was announced during the current recording.
    Locked<bool> duration_capped;
    // A user is signed in to the interface; detection looks for meetings only then.
    std::atomic<bool> signed_in { false };
};

// What the commands do with the detection state.

// Swaps in the new value and answers the previous one.
bool set_signed_in(DetectionState&, bool signed_in);
[[nodiscard]] std::optional<MeetingDetectedEvent> pending_detection(DetectionState const&);
void clear_pending_detection(DetectionState&);
// Keeps the tracked meeting from being announced again while it stays on screen, and clears the
// pending detection.
void dismiss_candidate(DetectionState&, Instant now);
[[nodiscard]] bool pending_meeting_ended(DetectionState const&);
void dismiss_meeting_ended(DetectionState&);

enum class TrackedMeetingFate { Keep, Forget };
// After a successful start: only a recording started for a detected meeting keeps it tracked,
// so only such a recording can be told that its meeting ended.
void note_recording_started(DetectionState&, TrackedMeetingFate);
// Before stopping or discarding a recording: without a tracked meeting, remembers the moment so
// that the meeting the user just recorded by hand is not announced right after.
void note_recording_stopping(DetectionState&, Instant now);
// After a successful stop or discard.
void clear_recording_notices(DetectionState&);

}
