/*
 * Brings a recording up in stages: checks, the Preparing state, folders and row, both captures,
 * the writer, and last the hand-over into the recorder's active slot. A failure after the session
 * is marked returns early, and StartCleanup then deletes the row and folder and brings the state
 * back to idle. Both captures are given one queue, which the writer empties. Until the recording
 * is stored, the live-session marker names the session.
 */
#include "recorder/start.h"

#include "chunker/chunk_files.h"
#include "chunker/orphan_adoption.h"
#include "db/session_writes.h"
#include "detection/meeting_platform.h"
#include "detection/rules.h"
#include "log/log.h"
#include "recorder/active_recording.h"
#include "recorder/log_target.h"
#include "recorder/recorder.h"
#include "recorder/session_storage.h"
#include "store_update/install_gate.h"
#include "util/time_text.h"

namespace mervalo::recorder {

namespace {

// 2 GiB (2 × 1024³ bytes); exactly this much is still enough.
constexpr std::uint64_t kMinimumFreeBytes = 2'147'483'648;

// What the start has created so far; undone unless the recording is handed over.
class StartCleanup {
public:
    StartCleanup(Recorder& recorder, Uuid session_id)
        : m_recorder(recorder)
        , m_session_id(session_id)
    {
    }
    StartCleanup(StartCleanup const&) = delete;
    StartCleanup& operator=(StartCleanup const&) = delete;

    // Results are ignored, as a destructor has nowhere to report them. Failed is a change the
    // table allows from Preparing, so it gets logged; the table leads nowhere from there, hence
    // the direct return to idle. The marker goes last, so the session counts as live until its row
    // and folder have been dealt with.
    ~StartCleanup()
    {
        if (m_handed_over)
            return;
        (void)db::delete_session_row(m_recorder.db(), m_session_id);
        (void)remove_session_dir(m_recorder.data_dir(), m_session_id);
        (void)m_recorder.set_state(RecorderState::Failed);
        m_recorder.return_to_idle();
        m_recorder.clear_live_session(m_session_id);
    }

    void hand_over() { m_handed_over = true; }

private:
    Recorder& m_recorder;
    Uuid m_session_id;
    bool m_handed_over { false };
};

bool platform_captures_one_process(std::optional<std::string> const& detected_platform)
{
    // No platform, or a name that parse_platform does not know, means no single process was
    // wanted.
    if (!detected_platform)
        return false;
    auto const platform = detection::parse_platform(*detected_platform);
    return platform && detection::rule_for(*platform).supports_process_loopback;
}

// The system sound is worth having but not required: without it the recording keeps the microphone.
std::optional<audio::CaptureHandle> system_capture_or_none(Result<audio::OpeningCapture> opening)
{
    // A failed launch is turned into the same result type as a failed wait, so one branch handles
    // both.
    auto capture = opening ? std::move(*opening).wait() : Result<audio::CaptureHandle>(std::unexpected(opening.error()));
    if (capture)
        return std::move(*capture);
    log::warn(kLogTarget, "system_audio_unavailable_recording_microphone_only code={}", error_code(capture.error()));
    return std::nullopt;
}

}

Result<Uuid> start_recording_task(Recorder& recorder, store_update::InstallGate& gate, StartRequest const& request)
{
    // Kept to the end of the function; as the first local it is released last, after the clean-up
    // has run.
    auto const gate_hold = TRY(gate.hold_for_recording_start());
    if (recorder.is_recording_active())
        return fail(AppError::already_recording());
    auto const free_bytes = chunker::free_disk_bytes(recorder.data_dir(), recorder.file_system());
    if (free_bytes < kMinimumFreeBytes)
        return fail(AppError::disk_full(free_bytes));
    // Also turns a start away while the state is Finalizing or Discarding, when the active slot
    // may already be empty. Nothing has been created yet, so there is nothing to undo.
    TRY(recorder.set_state(RecorderState::Preparing));

    Uuid const session_id = Uuid::random();
    recorder.mark_live_session(session_id);
    // Declared ahead of the captures and the writer's setup, so on a failure those locals are
    // destroyed first and the folder is removed after them.
    StartCleanup cleanup(recorder, session_id);
    // Taken before the devices open, so the elapsed time includes the wait for them.
    auto const started = recorder.clock().now();
    auto const started_wall = recorder.clock().wall_now();
    auto const timeline_start = recorder.capture_services().clock->now();
    auto const title = request.title.value_or("");

    TRY(create_session_dirs(recorder.data_dir(), session_id));
    TRY(db::insert_new_session(recorder.db(), db::SessionIdentity {
        .id = session_id,
        .server_meeting_id = std::nullopt,
        .title = title,
        .source = request.source,
        .entity_id = request.entity_id,
        .started_monotonic_ns = 0,
        .started_wall_time = rfc3339_utc(started_wall),
    }));

    // Both devices open at once, so a start waits for the slower one rather than for both in
    // turn. Both channels' timelines begin at the start instant: sample N of either is the
    // same moment, however long each device took to open.
    auto queue = std::make_shared<audio::AudioQueue>();
    auto const capture_config = [&](std::optional<std::string> device, audio::CaptureChannel channel) {
        return audio::CaptureConfig { std::move(device), std::nullopt, channel, channel, timeline_start };
    };
    auto microphone_opening = TRY(audio::launch_capture(capture_config(request.microphone_device_id, audio::CaptureChannel::Microphone), queue,
        recorder.capture_services()));
    // Not passed through TRY: a failed launch is kept as a value and settled after the
    // microphone's wait.
    auto system_opening = audio::launch_capture(capture_config(request.output_device_id, audio::CaptureChannel::System), queue, recorder.capture_services());
    auto microphone = TRY(std::move(microphone_opening).wait());
    auto system = system_capture_or_none(std::move(system_opening));
    bool const system_fell_back = !system || platform_captures_one_process(request.detected_platform);

    auto dedicated = db::open_chunk_connection(recorder.db());
    (void)chunker::adopt_orphan_chunks(recorder.data_dir(), recorder.audio_key(), recorder.db(), session_id);
    // Without a dedicated connection the shared one serves for the numbering, and the writer is
    // given a null one alongside the shared database.
    db::LockedConnection& sequence_connection = dedicated ? **dedicated : recorder.db();
    auto const first_microphone = TRY(next_chunk_sequence(sequence_connection, recorder.data_dir(), session_id, audio::CaptureChannel::Microphone));
    auto const first_system = TRY(next_chunk_sequence(sequence_connection, recorder.data_dir(), session_id, audio::CaptureChannel::System));

    // The writer's setup and the stored recording both hold these three; that is how a discard's
    // flag reaches the writer and the writer's counts reach the snapshot.
    auto progress = std::make_shared<chunker::WriterProgress>();
    auto closed_chunks = std::make_shared<chunker::ClosedChunkCount>();
    auto discarded = std::make_shared<std::atomic<bool>>(false);
    chunker::ChunkWriterSetup setup {
        .dedicated_connection = dedicated ? std::move(*dedicated) : nullptr,
        .shared_database = recorder.shared_db(),
        .queue = queue,
        .data_dir = recorder.data_dir(),
        .progress = progress,
        .closed_chunks = closed_chunks,
        .session_id = session_id,
        .key = recorder.audio_key(),
        .first_microphone_sequence = first_microphone,
        .first_system_sequence = first_system,
        .file_system = recorder.file_system(),
        .discarded = discarded,
    };
    auto writer = TRY(chunker::start_chunk_writer(std::move(setup)));

    recorder.with_active([&](std::unique_ptr<ActiveRecording>& active) {
        active = std::make_unique<ActiveRecording>(ActiveRecording {
            .session_id = session_id,
            .title = title,
            .source = request.source,
            .times = { .started = started },
            .started_wall = started_wall,
            .system_fell_back = system_fell_back,
            .microphone = std::move(microphone),
            .system = std::move(system),
            .writer = WriterThread(std::move(writer)),
            .progress = progress,
            .closed_chunks = closed_chunks,
            .discarded = discarded,
        });
        // Recording begins in the same hold that stores it, so a stop can never find a stored
        // recording whose engine still says preparing.
        (void)recorder.set_state(RecorderState::Recording);
        // Cleared only after the recording is stored, so live_session_id has an answer throughout.
        recorder.clear_live_session(session_id);
    });
    // From here the recording belongs to the recorder, and the clean-up must leave its row and
    // folder alone.
    cleanup.hand_over();
    log::info(kLogTarget, "recording_started source={}", request.source);
    return session_id;
}

}
