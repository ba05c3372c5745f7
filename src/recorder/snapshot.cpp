/*
 * Turns the running recording into a plain value for the interface, serialises it to JSON and
 * sends it through the shell. build_recording_snapshot copies everything under the active lock, so
 * the recording cannot be taken out while its meters and counters are read; serialising and
 * emitting then work on the copy alone. The chunk count, tray and widget helpers serve the same
 * interface, and the widget follows the stored recording rather than the state.
 */
#include "recorder/snapshot.h"

#include <algorithm>

#include "chunker/chunk_files.h"
#include "db/database.h"
#include "db/upload_queue.h"
#include "platform/shell.h"
#include "recorder/active_recording.h"
#include "recorder/recorder.h"
#include "util/json_values.h"
#include "util/time_text.h"

namespace mervalo::recorder {

namespace {

constexpr std::uint64_t kSamplesPerSecond = 16'000;

std::string_view snapshot_state_name(RecorderState state, bool recording_stored)
{
    // The exit flush has taken the recording out while the state still says it records.
    if (!recording_stored && (state == RecorderState::Recording || state == RecorderState::Paused))
        return "finalizing";
    return state_name(state);
}

// Runs with the active lock held, so a discard cannot take the recording out until it is done.
void fill_from_recording(RecordingSnapshot& snapshot, Recorder& recorder, ActiveRecording const& recording)
{
    auto const& microphone = recording.microphone.meter();
    auto const* system = recording.system ? &recording.system->meter() : nullptr;
    // Both counts zero when the query fails: the snapshot never fails.
    auto const uploads = db::session_upload_progress(recorder.db(), recording.session_id).value_or(db::UploadProgress {});

    snapshot.session_id = recording.session_id;
    snapshot.meeting_id = recording.meeting_id;
    snapshot.title = recording.title;
    snapshot.source = recording.source;
    snapshot.elapsed_seconds = recording.times.active_seconds(recorder.clock().now());
    snapshot.started_at = rfc3339_utc(recording.started_wall);
    // Only ended pauses count here, while elapsed_seconds leaves out the one in progress too: 90 s
    // after the start, with a finished pause of 10 s and a current one of 5 s, this is 10000 and
    // elapsed_seconds is 75.
    snapshot.paused_total_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(recording.times.paused_total).count());
    if (recording.paused_at)
        snapshot.paused_at = rfc3339_utc(*recording.paused_at);
    snapshot.microphone_level = microphone.level();
    snapshot.microphone_silent_seconds = microphone.silent_seconds;
    if (system) {
        snapshot.system_level = system->level();
        snapshot.system_silent_seconds = system->silent_seconds;
    }
    snapshot.chunks_written = recording.closed_chunks->value();
    // The limit, 1200 MiB, lies under the 2 GiB that a start demands, so the warning is for space
    // that shrinks afterwards.
    snapshot.disk_warning = chunker::free_disk_bytes(recorder.data_dir(), recorder.file_system()) < kDiskWarningBytes;
    snapshot.uploads_done = uploads.verified;
    snapshot.uploads_total = uploads.total;
    snapshot.system_audio_fell_back = recording.system_fell_back || (system && system->system_fell_back);
    snapshot.audio_device_changed = microphone.device_changed || (system && system->device_changed);
    // A changed device counts as recovering only until its capture is live again, whereas
    // audio_device_changed does not look at live.
    snapshot.audio_device_recovering = (microphone.device_changed && !microphone.live) || (system && system->device_changed && !system->live);
    snapshot.writer_alive = recording.progress->writer_alive;
    snapshot.chunks_failing = recording.progress->chunks_failing;
    snapshot.system_capture_unavailable = !recording.system;
    // The longer channel decides, so a missing or late one does not hold the figure back: 48,000
    // and 32,000 samples give 3 seconds, and a part of a second is dropped.
    auto const samples = std::max(recording.progress->samples_written[0].load(), recording.progress->samples_written[1].load());
    snapshot.captured_seconds = samples / kSamplesPerSecond;
}

}

RecordingSnapshot build_recording_snapshot(Recorder& recorder)
{
    // State and stored recording are read in one hold, and a start sets both in one hold, so a
    // recording just stored is not reported as preparing.
    return recorder.with_active([&](std::unique_ptr<ActiveRecording> const& active) {
        RecordingSnapshot snapshot;
        snapshot.state = snapshot_state_name(recorder.state(), active != nullptr);
        if (active)
            fill_from_recording(snapshot, recorder, *active);
        return snapshot;
    });
}

std::uint32_t session_chunk_files(Recorder& recorder, Uuid const& session_id)
{
    auto const written = recorder.with_active([&](std::unique_ptr<ActiveRecording> const& active) -> std::optional<std::uint32_t> {
        // A discarded recording's folder is being removed under it.
        if (!active || active->session_id != session_id || active->discarded->load())
            return std::nullopt;
        return active->closed_chunks->value();
    });
    // Counted from disk after the lock is released, so reading a large folder does not block the
    // recorder.
    return written ? *written : chunker::count_chunk_files(recorder.data_dir(), session_id);
}

nlohmann::ordered_json serialize_recording_snapshot(RecordingSnapshot const& snapshot)
{
    // Keeps the keys in insertion order; a field added to the struct reaches the interface only
    // when it is written here too.
    nlohmann::ordered_json json;
    json["state"] = snapshot.state;
    json["session_id"] = json_or_null(snapshot.session_id);
    json["meeting_id"] = json_or_null(snapshot.meeting_id);
    json["title"] = snapshot.title;
    json["source"] = snapshot.source;
    json["elapsed_seconds"] = snapshot.elapsed_seconds;
    json["started_at"] = json_or_null(snapshot.started_at);
    json["paused_total_ms"] = snapshot.paused_total_ms;
    json["paused_at"] = json_or_null(snapshot.paused_at);
    json["microphone_level"] = json_float(snapshot.microphone_level);
    json["system_level"] = json_float(snapshot.system_level);
    json["microphone_silent_seconds"] = snapshot.microphone_silent_seconds;
    json["system_silent_seconds"] = snapshot.system_silent_seconds;
    json["chunks_written"] = snapshot.chunks_written;
    json["uploads_done"] = snapshot.uploads_done;
    json["uploads_total"] = snapshot.uploads_total;
    json["system_audio_fell_back"] = snapshot.system_audio_fell_back;
    json["audio_device_changed"] = snapshot.audio_device_changed;
    json["audio_device_recovering"] = snapshot.audio_device_recovering;
    json["disk_warning"] = snapshot.disk_warning;
    json["writer_alive"] = snapshot.writer_alive;
    json["chunks_failing"] = snapshot.chunks_failing;
    json["system_capture_unavailable"] = snapshot.system_capture_unavailable;
    json["captured_seconds"] = snapshot.captured_seconds;
    return json;
}

void emit_recording_state(platform::Shell& shell, RecordingSnapshot const& snapshot)
{
    shell.emit(kRecordingStateEvent, serialize_recording_snapshot(snapshot));
}

void update_tray_for_recording(platform::Shell& shell, bool recording)
{
    shell.set_tray_look(platform::TrayLook {
        .status_text = recording ? "תיעוד פעיל" : "לא מתעד",
        .start_enabled = !recording,
        .stop_enabled = recording,
        .tooltip = recording ? "מרוולו - תיעוד פעיל" : "מרוולו",
    });
}

void hide_widget_if_idle(platform::Shell& shell, Recorder& recorder)
{
    // A start still in preparation has stored no recording yet and counts as idle here.
    if (!recorder.is_recording_active())
        shell.hide_window(platform::kWidgetWindow);
}

}
