/*
 * Ends a recording in a fixed order: its captures are joined, then its writer, and only then is
 * the database compared with the chunk files. Both stop_and_finalize and flush_active_recording
 * hold the control lock while stop_session moves the active recording out of the recorder, under a
 * live-session marker, and hands it to stop_taken_recording. A finalising stop whose writer ended
 * in time goes on to reconcile the chunks, compare the upload counts and mark the session
 * finalised. The exit flush, or a writer that overran its limit, stops short of that marking, so
 * the session can be recovered.
 */
#include "recorder/stop.h"

#include <future>

#include "chunker/chunk_files.h"
#include "chunker/orphan_adoption.h"
#include "db/sessions.h"
#include "db/vocabulary.h"
#include "log/log.h"
#include "recorder/active_recording.h"
#include "recorder/log_target.h"
#include "recorder/recorder.h"
#include "util/time_text.h"

namespace mervalo::recorder {

namespace {

// The first two fields count what this pass changed; the last two are totals taken after those
// changes.
struct Reconciled {
    std::uint32_t adopted { 0 };
    std::uint32_t queue_rows_added { 0 };
    std::uint32_t files_on_disk { 0 };
    std::size_t chunks_in_db { 0 };
};

// Registers chunk files that have no row, gives every chunk its upload job, and counts both.
Result<Reconciled> reconcile_chunks(Recorder& recorder, Uuid session_id)
{
    Reconciled reconciled;
    // Adoption comes before the enqueue: a file adopted here becomes a chunk row, and the next
    // step can then give that row its job.
    reconciled.adopted = TRY(chunker::adopt_orphan_chunks(recorder.data_dir(), recorder.audio_key(), recorder.db(), session_id));
    reconciled.queue_rows_added = TRY(db::enqueue_missing_uploads(recorder.db(), session_id));
    reconciled.files_on_disk = chunker::count_chunk_files(recorder.data_dir(), session_id);
    reconciled.chunks_in_db = TRY(db::load_session_chunks(recorder.db(), session_id)).size();
    return reconciled;
}

// The snapshot that proves every chunk file has its row and its job, or says which count is off.
std::optional<db::UploadQueueSnapshot> check_upload_handoff(Recorder& recorder, ActiveRecording const& recording)
{
    auto const session = recording.session_id.to_string();
    auto const files = chunker::count_chunk_files(recorder.data_dir(), recording.session_id);
    auto snapshot = db::build_upload_queue_snapshot(recorder.db(), recording.session_id, files);
    // A failed snapshot does not fail the stop: the summary goes without its upload_handoff and
    // the session is still marked finalised.
    if (!snapshot) {
        log::warn(kLogTarget, "upload_queue_snapshot_failed session={} code={}", session, error_code(snapshot.error()));
        return std::nullopt;
    }
    // A mismatch is only logged, and the snapshot is returned all the same. Five files, five rows
    // and four jobs count as broken; with no files on disk the comparison is skipped, whatever the
    // other two counts are.
    if (snapshot->files_on_disk > 0
        && (snapshot->files_on_disk != snapshot->chunks_in_db || snapshot->chunks_in_db != snapshot->queue_total)) {
        log::error(kLogTarget, "recording_upload_handoff_invariant_broken session={} files_on_disk={} chunks_in_db={} queue_total={}",
            session, snapshot->files_on_disk, snapshot->chunks_in_db, snapshot->queue_total);
    }
    log::info(kLogTarget,
        "recording_upload_handoff session={} meeting={} files_on_disk={} chunks_in_db={} queue_total={} queue_pending={} "
        "queue_verified={} session_state={} has_server_meeting_id={}",
        session, recording.meeting_id ? recording.meeting_id->to_string() : "", snapshot->files_on_disk, snapshot->chunks_in_db,
        snapshot->queue_total, snapshot->queue_pending, snapshot->queue_verified, snapshot->session_state,
        snapshot->has_server_meeting_id);
    return *std::move(snapshot);
}

// Whether the writer ended within its limit. The session may be finalised only on Yes.
enum class WriterEnded { Yes, No };

// The threads first: captures stop sending, then the writer drains everything they sent.
WriterEnded stop_threads(ActiveRecording& recording, JoinLimits const& limits)
{
    auto const session = recording.session_id.to_string();
    join_captures(recording, limits.capture);
    log::info(kLogTarget, "capture_threads_stopped session={}", session);
    log::info(kLogTarget, "chunk_writer_join_begin session={}", session);
    recording.writer.request_stop();
    auto const ended = recording.writer.join(limits.writer_at_stop) ? WriterEnded::Yes : WriterEnded::No;
    if (ended == WriterEnded::No)
        log::warn(kLogTarget, "chunk_writer_join_timed_out session={}", session);
    log::info(kLogTarget, "chunk_writer_joined session={}", session);
    return ended;
}

// Puts the session's row back from what the active recording still holds, so that the steps after
// it have a row to update. The entity id and the monotonic start are not taken from the recording
// and are stored as none and 0.
Result<void> ensure_session_row(Recorder& recorder, ActiveRecording const& recording)
{
    // A failed read is returned as an error and not taken for a missing row, so the insert runs
    // only when the lookup itself succeeded.
    if (TRY(db::load_session_row(recorder.db(), recording.session_id)))
        return {};
    log::warn(kLogTarget, "session_row_missing_at_stop_recreating session={}", recording.session_id.to_string());
    return db::insert_session_if_missing(recorder.db(), db::SessionIdentity {
        .id = recording.session_id,
        .server_meeting_id = recording.meeting_id,
        .title = recording.title,
        .source = recording.source,
        .entity_id = std::nullopt,
        .started_monotonic_ns = 0,
        .started_wall_time = rfc3339_utc(recording.started_wall),
    });
}

// The stop of a recording taken out of the recorder, with the live-session marker set.
Result<StopSummary> stop_taken_recording(Recorder& recorder, ActiveRecording& recording, Finalize finalize)
{
    auto const session = recording.session_id.to_string();
    log::info(kLogTarget, "recording_stop_begin session={} finalize={}", session, finalize == Finalize::Yes);
    if (finalize == Finalize::Yes)
        TRY(recorder.set_state(RecorderState::Finalizing));
    // The recording ends as its captures stop: its duration is the length of its audio, however
    // long the writer then takes to seal the last chunks.
    auto const stopped_at = recorder.clock().now();
    auto const writer_ended = stop_threads(recording, recorder.join_limits());

    if (auto ensured = ensure_session_row(recorder, recording); !ensured) {
        recorder.return_to_idle();
        return std::unexpected(std::move(ensured).error());
    }
    auto const seconds = recording.times.active_seconds(stopped_at);
    // The cap applies to the summary alone: 19,000 recorded seconds are reported as 18,000, while
    // the log lines below carry the uncapped number. The chunk count stays 0 until the end of this
    // function.
    StopSummary summary { recording.session_id, recording.meeting_id, std::min(seconds, kMaxRecordedSeconds), 0, std::nullopt };

    // This case is tested before the writer's, so an exit flush does not set left_for_recovery
    // even when the writer overran; the session is not finalised either way.
    if (finalize == Finalize::No) {
        log::info(kLogTarget, "recording_suspended_for_exit session={} seconds={}", session, seconds);
    } else if (writer_ended == WriterEnded::No) {
        // The writer still holds chunks it has not stored (a database held by another process,
        // a disk that does not answer). Finalised now, the session would be uploaded and closed
        // without them; left "recording", it is recovered with everything the writer stores.
        log::warn(kLogTarget, "session_left_for_recovery session={} seconds={}", session, seconds);
        summary.left_for_recovery = true;
    } else {
        log::info(kLogTarget, "chunk_reconcile_begin session={}", session);
        // The writer has ended by now, so it adds no chunk while files and rows are being
        // compared.
        auto reconciled = reconcile_chunks(recorder, recording.session_id);
        // Without a full reconcile the session must not be finalised. It is written back as
        // kRecording and the engine goes idle; the result of that write is dropped, so the caller
        // gets the error that caused the failure.
        if (!reconciled) {
            auto const& error = reconciled.error();
            log::error(kLogTarget, "chunk_reconcile_failed session={} code={} detail={}", session, error_code(error), error_detail(error));
            (void)db::set_session_state(recorder.db(), recording.session_id, db::session_state::kRecording);
            recorder.return_to_idle();
            return std::unexpected(std::move(reconciled).error());
        }
        log::info(kLogTarget, "chunk_reconcile_complete session={} adopted={} queue_rows_added={} files_on_disk={} chunks_in_db={}",
            session, reconciled->adopted, reconciled->queue_rows_added, reconciled->files_on_disk, reconciled->chunks_in_db);
        summary.upload_handoff = check_upload_handoff(recorder, recording);
        // The end time is read here, after the writer has drained and the chunks are reconciled,
        // so it can lie later than stopped_at, from which the duration is taken.
        auto marked = db::mark_session_ended(recorder.db(), recording.session_id, db::session_state::kFinalized,
            rfc3339_utc(recorder.clock().wall_now()));
        if (!marked) {
            recorder.return_to_idle();
            return std::unexpected(std::move(marked).error());
        }
        log::info(kLogTarget, "session_marked_finalized session={}", session);
        (void)recorder.set_state(RecorderState::Finalized);
    }
    // The engine goes idle before the chunks are counted, because a failed count returns from the
    // next line. The caller can therefore get an error for a session that is already marked
    // finalised.
    recorder.return_to_idle();
    summary.chunk_count = static_cast<std::uint32_t>(TRY(db::load_session_chunks(recorder.db(), recording.session_id)).size());
    if (finalize == Finalize::Yes)
        log::info(kLogTarget, "recording_stop_complete session={} seconds={} chunks={}", session, seconds, summary.chunk_count);
    return summary;
}

}

// Takes the thread out of the caller's handle, which is no longer joinable afterwards, even when
// the wait timed out; a second call would return true at once. No stop is requested here, so the
// caller has to do that first.
bool join_within(std::jthread& thread, std::chrono::milliseconds limit)
{
    if (!thread.joinable())
        return true;
    // The join runs on a thread of its own so the wait can end; if it does not, that thread
    // stays blocked in the join until the writer ends.
    auto finished = std::make_shared<std::promise<void>>();
    // The helper thread shares ownership of the promise, since it may still have to fulfil it long
    // after this function has given up and returned.
    auto ended = finished->get_future();
    std::thread([thread = std::move(thread), finished]() mutable {
        thread.join();
        finished->set_value();
    }).detach();
    return ended.wait_for(limit) == std::future_status::ready;
}

Result<std::optional<StopSummary>> stop_session(Recorder& recorder, Finalize finalize)
{
    // The marker is set before the pointer is moved out, so there is no moment at which the
    // session is neither active nor marked. The id also has to be read while the pointer still
    // holds the recording.
    auto recording = recorder.with_active([&](std::unique_ptr<ActiveRecording>& active) {
        if (active)
            recorder.mark_live_session(active->session_id);
        return std::move(active);
    });
    if (!recording)
        return std::nullopt;
    auto summary = stop_taken_recording(recorder, *recording, finalize);
    // Cleared before the result is looked at, so that a failed stop does not leave the marker
    // behind.
    recorder.clear_live_session(recording->session_id);
    if (!summary)
        return std::unexpected(std::move(summary).error());
    return *std::move(summary);
}

Result<StopSummary> stop_and_finalize(Recorder& recorder)
{
    std::lock_guard control(recorder.control_mutex());
    auto const state = recorder.state();
    // The state is read under the control lock. A session being finalised or discarded answers
    // invalid_state; in other states, having no recording to take answers not_recording.
    if (state == RecorderState::Finalizing || state == RecorderState::Discarding)
        return fail(AppError::invalid_state(std::string(state_name(state)), "finalizing"));
    auto summary = TRY(stop_session(recorder, Finalize::Yes));
    if (!summary)
        return fail(AppError::not_recording());
    return *std::move(summary);
}

// The outer optional is empty when nothing was recording at the call, the inner one when the
// recording was gone by the time the lock was held. An error in between means that the stop itself
// failed.
std::optional<Result<std::optional<StopSummary>>> flush_active_recording(Recorder& recorder)
{
    // Asked before the lock is taken, so an exit with nothing recording does not wait.
    // stop_session looks again under the lock, because another stop may have finished meanwhile.
    if (!recorder.is_recording_active())
        return std::nullopt;
    std::lock_guard control(recorder.control_mutex());
    return stop_session(recorder, Finalize::No);
}

}
