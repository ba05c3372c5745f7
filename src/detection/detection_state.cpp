/*
 * Reads and changes the shared detection state for the commands, holding one short lock at a time.
 * A recording's start clears what the previous one left, its stop leaves a marker when no meeting
 * is tracked, and its notices are cleared afterwards. A function that touches several fields
 * releases one lock before taking the next, so another thread may see the state between two steps.
 */
#include "detection/detection_state.h"

namespace mervalo::detection {

bool set_signed_in(DetectionState& state, bool signed_in) { return state.signed_in.exchange(signed_in); }

std::optional<MeetingDetectedEvent> pending_detection(DetectionState const& state)
{
    // The lambda returns by value, so the copy is made under the lock and no reference escapes it.
    return state.pending_announcement.with([](auto const& pending) { return pending; });
}

void clear_pending_detection(DetectionState& state)
{
    state.pending_announcement.with([](auto& pending) { pending.reset(); });
}

void dismiss_candidate(DetectionState& state, Instant now)
{
    state.records.with([&](DetectionRecords& records) {
        if (records.tracked)
            records.tracked->last_seen = now;
    });
    clear_pending_detection(state);
}

bool pending_meeting_ended(DetectionState const& state)
{
    return state.meeting_ended.with([](bool ended) { return ended; });
}

void dismiss_meeting_ended(DetectionState& state)
{
    state.meeting_ended.with([](bool& ended) { ended = false; });
}

void note_recording_started(DetectionState& state, TrackedMeetingFate fate)
{
    state.records.with([&](DetectionRecords& records) {
        records.end_notified = false;
        records.untracked_stop_at.reset();
        // Keep leaves the tracked key and its last_seen untouched.
        if (fate == TrackedMeetingFate::Forget)
            records.tracked.reset();
    });
    clear_recording_notices(state);
}

void note_recording_stopping(DetectionState& state, Instant now)
{
    state.records.with([&](DetectionRecords& records) {
        if (!records.tracked)
            records.untracked_stop_at = now;
    });
}

void clear_recording_notices(DetectionState& state)
{
    state.meeting_ended.with([](bool& ended) { ended = false; });
    state.duration_capped.with([](bool& capped) { capped = false; });
}

}
