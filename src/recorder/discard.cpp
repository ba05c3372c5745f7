/*
 * Takes the recording out of the engine, ends its threads, then deletes what it left in the
 * database and on disk. The state moves to Discarding first and returns to Idle only after the
 * wipe, while the live-session marker stands in for the recording once the active slot is empty.
 * The threads are told to stop before rows and files go, so that a writer that ends in time adds
 * nothing behind the wipe.
 */
#include "recorder/discard.h"

#include <thread>

#include "db/meeting_cache.h"
#include "db/session_writes.h"
#include "db/sessions.h"
#include "db/upload_queue.h"
#include "db/vocabulary.h"
#include "log/log.h"
#include "recorder/active_recording.h"
#include "recorder/log_target.h"
#include "recorder/recorder.h"
#include "recorder/session_storage.h"

namespace mervalo::recorder {

namespace {

// Eight attempts have seven pauses between them, so a folder that cannot be removed costs the
// discard about 350 ms of sleep.
constexpr int kFolderRemovalAttempts = 8;
constexpr std::chrono::milliseconds kFolderRemovalPause { 50 };

void stop_discarded_threads(ActiveRecording& recording, JoinLimits const& limits)
{
    // Set before the stop request: a writer asked to stop would otherwise drain its queue into
    // chunks that are about to be deleted.
    recording.discarded->store(true);
    recording.writer.request_stop();
    join_captures(recording, limits.capture);
    if (!recording.writer.join(limits.writer_at_discard))
        log::warn(kLogTarget, "chunk_writer_join_timed_out session={}", recording.session_id.to_string());
}

// A folder left behind has no row any more: storage use counts it and deleting all local audio
// removes it.
void remove_folder_with_retries(Recorder& recorder, Uuid session_id)
{
    for (int attempt = 1;; ++attempt) {
        if (remove_session_dir(recorder.data_dir(), session_id))
            return;
        if (attempt == kFolderRemovalAttempts) {
            log::warn(kLogTarget, "local_audio_delete_failed session={}", session_id.to_string());
            return;
        }
        std::this_thread::sleep_for(kFolderRemovalPause);
    }
}

// The session's row, chunk files and cached meeting. A row that cannot be deleted keeps its
// "discarded" state, which the next recovery listing removes; its folder stays with it.
Result<void> wipe_session(Recorder& recorder, ActiveRecording const& recording)
{
    TRY(db::delete_session_row(recorder.db(), recording.session_id));
    // Reached only once the row is gone; a failure here is ignored and does not keep the folder
    // from being removed.
    if (recording.meeting_id)
        (void)db::delete_cached_meeting(recorder.db(), *recording.meeting_id);
    remove_folder_with_retries(recorder, recording.session_id);
    return {};
}

}

Result<StopSummary> discard_recording_task(Recorder& recorder)
{
    std::lock_guard control(recorder.control_mutex());
    auto const state = recorder.state();
    if (state == RecorderState::Finalizing || state == RecorderState::Finalized || state == RecorderState::Discarding)
        return fail(AppError::invalid_state(std::string(state_name(state)), "discarding"));
    if (state != RecorderState::Recording && state != RecorderState::Paused)
        return fail(AppError::not_recording());
    TRY(recorder.set_state(RecorderState::Discarding));

    // One hold of the active lock fills the marker, notes the discard and empties the slot, so
    // whoever takes that lock next finds the session live and already noted as discarded.
    auto recording = recorder.with_active([&](std::unique_ptr<ActiveRecording>& active) {
        if (active) {
            recorder.mark_live_session(active->session_id);
            recorder.note_discarded_session(active->session_id);
        }
        return std::move(active);
    });
    if (!recording) {
        recorder.return_to_idle();
        return fail(AppError::not_recording());
    }
    auto const session_id = recording->session_id;
    // Read before the joins, so the time spent waiting for the threads is not counted.
    auto const seconds = recording->times.active_seconds(recorder.clock().now());
    (void)db::set_session_state(recorder.db(), session_id, db::session_state::kDiscardRequested);
    stop_discarded_threads(*recording, recorder.join_limits());
    (void)db::abandon_unsent_uploads_for_session(recorder.db(), session_id);
    (void)db::set_session_state(recorder.db(), session_id, db::session_state::kDiscarded);
    auto const wiped = wipe_session(recorder, *recording);
    recorder.return_to_idle();
    auto const meeting = recording->meeting_id ? recording->meeting_id->to_string() : "";
    if (!wiped)
        log::error(kLogTarget, "recording_discard_wipe_failed code={} session={}", error_code(wiped.error()), session_id.to_string());
    log::info(kLogTarget, "recording_discarded seconds={} meeting={}", seconds, meeting);
    // A start may have marked a new session since the return to idle; the comparison inside leaves
    // that one alone.
    recorder.clear_live_session(session_id);
    return StopSummary { session_id, recording->meeting_id, seconds, 0, std::nullopt };
}

}
