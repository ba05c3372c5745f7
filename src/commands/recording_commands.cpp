/*
 * Carries the page's recording commands to the recorder and keeps meeting detection, the tray, the
 * widget and the page in step with it. A start goes to the engine first and touches the rest on
 * success; a stop or discard tells detection beforehand, then settles the interface before looking
 * at the result, so a failure is shown too. Pause changes and meeting attachments edit the active
 * recording inside with_active, whose lock keeps them from crossing each other or a discard.
 * Snapshots are built from the recorder when sent, so they must follow the change they report.
 */
#include "commands/recording_commands.h"

#include <array>

#include "commands/log_target.h"
#include "commands/window_commands.h"
#include "db/session_sync.h"
#include "db/sessions.h"
#include "db/upload_snapshot.h"
#include "db/vocabulary.h"
#include "detection/detection_state.h"
#include "log/log.h"
#include "platform/shell.h"
#include "recorder/active_recording.h"
#include "recorder/discard.h"
#include "recorder/log_target.h"
#include "recorder/recorder.h"
#include "recorder/snapshot.h"
#include "recorder/start.h"
#include "recorder/stop.h"
#include "state/app_state.h"
#include "store_update/controller.h"
#include "util/json_values.h"
#include "util/time_text.h"

namespace mervalo::commands {

namespace {

// The meeting sources a recording can start with; "import" belongs to imported audio only.
constexpr std::array<std::string_view, 5> kRecordingSources { "zoom", "google_meet", "teams", "manual", "other" };

// Only source is held to a fixed list; the other fields may be absent and then stay empty. An
// empty detected_platform matters later: start_recording takes it as a recording not begun from a
// detected meeting.
recorder::StartRequest read_start_request(RecordFields const& fields)
{
    return recorder::StartRequest {
        .source = fields.text_one_of("source", kRecordingSources),
        .title = fields.optional_text("title"),
        .entity_id = fields.optional_uuid("entity_id"),
        .microphone_device_id = fields.optional_text("microphone_device_id"),
        .output_device_id = fields.optional_text("output_device_id"),
        .detected_platform = fields.optional_text("detected_platform"),
    };
}

struct AttachMeetingArgs {
    Uuid session_id;
    Uuid meeting_id;
};

AttachMeetingArgs read_attach_meeting(RecordFields const& fields)
{
    auto const session_id = fields.uuid("sessionId");
    // The struct is filled by position and both ids have the same type, so swapping them would
    // still compile.
    return { session_id, fields.uuid("meetingId") };
}

// Answers both a stop and a discard, so the page reads one shape; a recording with no meeting
// attached has a null meeting_id.
nlohmann::ordered_json stop_summary_json(recorder::StopSummary const& summary)
{
    nlohmann::ordered_json json;
    json["session_id"] = summary.session_id.to_string();
    json["meeting_id"] = json_or_null(summary.meeting_id);
    json["duration_seconds"] = summary.duration_seconds;
    json["chunk_count"] = summary.chunk_count;
    json["left_for_recovery"] = summary.left_for_recovery;
    // Always present: the page reads a missing hand-off (a discard, a failed check) as null.
    json["upload_handoff"] = summary.upload_handoff ? nlohmann::ordered_json(db::upload_queue_snapshot_json(*summary.upload_handoff))
                                                    : nlohmann::ordered_json(nullptr);
    return json;
}

void emit_snapshot(CommandContext& context)
{
    recorder::emit_recording_state(context.shell, recorder::build_recording_snapshot(*context.state.recorder));
}

// Both flags concern a single recording, so they are lowered when one starts and after one has
// ended successfully. A failed stop or discard leaves them as they were.
void clear_recording_flags(detection::DetectionState& detection)
{
    detection.meeting_ended.with([](bool& flag) { flag = false; });
    detection.duration_capped.with([](bool& flag) { flag = false; });
}

// Detection, the flags and the tray change only after the engine has accepted the start, so a
// refused one leaves them untouched.
Result<nlohmann::ordered_json> start_recording(CommandContext& context, recorder::StartRequest const& request)
{
    auto session_id = recorder::start_recording_task(*context.state.recorder, context.state.store_update->install_gate(), request);
    if (!session_id) {
        // A failed start from a detected meeting brings the main window forward; any other failure
        // is just returned to the page.
        if (request.detected_platform)
            reveal_main_window(context.shell);
        return std::unexpected(std::move(session_id).error());
    }
    auto& detection = *context.state.detection;
    // The tracked meeting is kept when the recording came from a detected platform and forgotten
    // otherwise.
    detection::note_recording_started(detection,
        request.detected_platform ? detection::TrackedMeetingFate::Keep : detection::TrackedMeetingFate::Forget);
    clear_recording_flags(detection);
    recorder::update_tray_for_recording(context.shell, true);
    emit_snapshot(context);
    return session_id->to_string();
}

// The order matters: detection hears of the stop first, the page is shown a finalizing state, the
// engine stops, and the interface is then set from what the engine really holds.
Result<nlohmann::ordered_json> stop_recording(CommandContext& context)
{
    auto& recorder = *context.state.recorder;
    detection::note_recording_stopping(*context.state.detection, recorder.clock().now());
    auto finalizing = recorder::build_recording_snapshot(recorder);
    // The engine has not been asked to stop yet, so the state is replaced in this copy of the
    // snapshot to show progress while it works. A recorder in another state is reported as it is.
    if (finalizing.state == "recording" || finalizing.state == "paused")
        finalizing.state = "finalizing";
    recorder::emit_recording_state(context.shell, finalizing);
    // Set ahead of the result; if the stop fails with the recording still active,
    // settle_after_recording_ends turns it back.
    recorder::update_tray_for_recording(context.shell, false);

    auto summary = recorder::stop_and_finalize(recorder);
    // Comes before the error check, so that a failed stop also replaces the finalizing state
    // already sent.
    settle_after_recording_ends(context);
    if (!summary)
        return std::unexpected(std::move(summary).error());

    clear_recording_flags(*context.state.detection);
    reveal_main_window(context.shell);
    // Without a hand-off the chunk count stands in: 12 chunks and no hand-off give 12, while a
    // hand-off with a queue_total of 9 gives 9.
    auto const queue_count = summary->upload_handoff ? summary->upload_handoff->queue_total : summary->chunk_count;
    nlohmann::ordered_json ready;
    // The event's keys are camelCase, unlike the snake_case keys of the command's own answer.
    ready["sessionId"] = summary->session_id.to_string();
    ready["meetingId"] = json_or_null(summary->meeting_id);
    ready["queueCount"] = queue_count;
    context.shell.emit(kUploadWorkReadyEvent, ready);
    log::info(kLogTarget, "upload_work_ready_emitted session={} meeting={} queue_count={}", summary->session_id.to_string(),
        summary->meeting_id ? summary->meeting_id->to_string() : "", queue_count);
    return stop_summary_json(*summary);
}

// Unlike a stop, it sends no finalizing state, does not reveal the main window and announces no
// upload work.
Result<nlohmann::ordered_json> discard_recording(CommandContext& context)
{
    // Like a stop: the meeting still on screen after a manual recording is not announced at once.
    auto& recorder = *context.state.recorder;
    detection::note_recording_stopping(*context.state.detection, recorder.clock().now());
    auto summary = recorder::discard_recording_task(recorder);
    settle_after_recording_ends(context);
    if (!summary)
        return std::unexpected(std::move(summary).error());
    clear_recording_flags(*context.state.detection);
    return stop_summary_json(*summary);
}

enum class PauseChange { Pause, Resume };

// A repeated pause or resume changes nothing: the pause that runs keeps its start.
Result<nlohmann::ordered_json> change_pause(CommandContext& context, PauseChange change)
{
    auto& recorder = *context.state.recorder;
    // The steady reading measures the length of the pause and the wall reading gives its start as
    // a time of day. Both are taken before waiting for the lock, so the wait does not shift them.
    auto const now = recorder.clock().now();
    auto const wall_now = recorder.clock().wall_now();
    TRY(recorder.with_active([&](std::unique_ptr<recorder::ActiveRecording>& active) -> Result<void> {
        if (!active)
            return fail(AppError::not_recording());
        bool const pausing = change == PauseChange::Pause;
        // A refused change of state returns here, before the times or the captures are touched.
        TRY(recorder.set_state(pausing ? recorder::RecorderState::Paused : recorder::RecorderState::Recording));
        auto& times = active->times;
        // A pause at 100 s sets paused_since to 100, and another at 110 s finds it set and leaves
        // it.
        if (pausing && !times.paused_since) {
            times.paused_since = now;
            active->paused_at = wall_now;
        }
        // Continuing that case, a resume at 130 s adds 30 s to paused_total and clears the start,
        // so a second resume has nothing to add.
        if (!pausing && times.paused_since) {
            times.paused_total += now - *times.paused_since;
            times.paused_since.reset();
            active->paused_at.reset();
        }
        active->microphone.set_paused(pausing);
        // A recording may run without system audio, so this capture can be null.
        if (active->system)
            active->system->set_paused(pausing);
        return {};
    }));
    // Sent once with_active has returned, so the page gets the new state and the lock is not held
    // while sending.
    emit_snapshot(context);
    return nullptr;
}

Result<nlohmann::ordered_json> attach_meeting(CommandContext& context, AttachMeetingArgs const& args)
{
    auto& recorder = *context.state.recorder;
    // These values serve a session that is not the active one; if it is active, its own title,
    // source and start time replace them below.
    db::SessionIdentity identity {
        .id = args.session_id,
        .server_meeting_id = args.meeting_id,
        .title = "",
        .source = "manual",
        .entity_id = std::nullopt,
        .started_monotonic_ns = 0,
        .started_wall_time = rfc3339_utc(recorder.clock().wall_now()),
    };
    auto const session = args.session_id.to_string();
    auto const meeting = args.meeting_id.to_string();
    // Under the active lock to the end: a discard takes the recording out under the same lock, so
    // an attach lands either before it (and the discard's answer names the meeting) or after it,
    // when it must not bring the discarded session's row back.
    TRY(recorder.with_active([&](std::unique_ptr<recorder::ActiveRecording>& active) -> Result<void> {
        if (recorder.was_discarded(args.session_id))
            return fail(AppError::invalid_state(std::string(db::session_state::kDiscarded), "attached"));
        if (active && active->session_id == args.session_id) {
            // Kept in memory as well as in the database, since the recording is still running and
            // its later answers draw on it.
            active->meeting_id = args.meeting_id;
            identity.title = active->title;
            identity.source = active->source;
            identity.started_wall_time = rfc3339_utc(active->started_wall);
        }
        return db::attach_meeting_to_session(recorder.db(), identity);
    }));
    // Reached only when the attachment was stored, as TRY returns on a refusal or a database
    // error.
    log::info(recorder::kLogTarget, "meeting_attached session={} meeting={}", session, meeting);
    return nullptr;
}

Result<nlohmann::ordered_json> upload_queue_snapshot(CommandContext& context, Uuid session_id)
{
    // The recorder supplies the session's chunk files, which the database code sets beside its own
    // rows.
    auto const files = recorder::session_chunk_files(*context.state.recorder, session_id);
    return db::upload_queue_snapshot_json(TRY(db::build_upload_queue_snapshot(*context.state.db, session_id, files)));
}

}

void settle_after_recording_ends(CommandContext& context)
{
    auto& recorder = *context.state.recorder;
    // Asks the engine instead of assuming an end: after a failed stop the recording may still be
    // active, and the tray must then say so.
    recorder::update_tray_for_recording(context.shell, recorder.is_recording_active());
    recorder::hide_widget_if_idle(context.shell, recorder);
    // Comes last and replaces any state sent earlier, such as the finalizing one from
    // stop_recording.
    emit_snapshot(context);
}

// Pause and resume share change_pause and differ only in the value passed.
void add_recording_commands(CommandTable& table)
{
    table.add("start_recording", [](CommandContext& context, Arguments const& arguments) {
        return start_recording(context, arguments.record("request", read_start_request));
    });
    table.add("stop_recording", [](CommandContext& context, Arguments const&) { return stop_recording(context); });
    table.add("discard_recording", [](CommandContext& context, Arguments const&) { return discard_recording(context); });
    table.add("pause_recording", [](CommandContext& context, Arguments const&) { return change_pause(context, PauseChange::Pause); });
    table.add("resume_recording", [](CommandContext& context, Arguments const&) { return change_pause(context, PauseChange::Resume); });
    table.add("attach_meeting", [](CommandContext& context, Arguments const& arguments) {
        return attach_meeting(context, arguments.record("request", read_attach_meeting));
    });
    // Reads the current state for a page that asks, without emitting an event to others.
    table.add("recording_snapshot", [](CommandContext& context, Arguments const&) -> Result<nlohmann::ordered_json> {
        return recorder::serialize_recording_snapshot(recorder::build_recording_snapshot(*context.state.recorder));
    });
    table.add("upload_queue_snapshot", [](CommandContext& context, Arguments const& arguments) {
        return upload_queue_snapshot(context, arguments.uuid("sessionId"));
    });
}

}
