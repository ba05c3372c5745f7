/*
 * Sends the recording commands to a CommandHarness as JSON requests and reads their effects back
 * from the replies, the shell events, the database and the session folder. Two kinds of time are
 * at work: durations follow the harness clock, which the tests advance by hand, while audio
 * reaches the disk in real time and has to be waited for. m.value hands back a command's value and
 * m.call the whole reply, with its ok flag or error. A start has to come before pause, resume,
 * stop and discard, which otherwise answer not_recording.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "chunker/chunk_files.h"
#include "detection/detection_state.h"
#include "recorder/stop.h"
#include "support/audio_feeder.h"
#include "support/command_harness.h"
#include "support/undeletable_file.h"
#include "support/written_audio.h"

namespace mervalo::commands {
namespace {

using namespace std::chrono_literals;

// gtest builds a new fixture object for each test, so no recording, event or clock setting carries
// over from one test to the next.
class RecordingCommandsTest : public ::testing::Test {
protected:
    // EXPECT does not end a test, so a refused start still returns, with an empty string for the
    // session id. Tests that build queries or paths from the id therefore assert that it is not
    // empty first.
    std::string start(nlohmann::json request = { { "source", "manual" }, { "title", "ישיבה" } })
    {
        auto const reply = m.call("start_recording", { { "request", request } });
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        return reply.value("value", "");
    }

    // The parse result is dereferenced unchecked, so the text must be a valid UUID.
    std::filesystem::path session_folder(std::string const& session) const
    {
        return chunker::session_dir(m.data.path(), *Uuid::parse(session));
    }

    // Keeps the order of emission and any repeats, from the beginning of the test.
    std::vector<std::string> snapshot_states() const
    {
        std::vector<std::string> states;
        for (auto const& event : m.shell.emitted()) {
            if (event.event == "mervalo://recording-state")
                states.push_back(event.payload["state"]);
        }
        return states;
    }

    test::CommandHarness m;
    // Declared after m because it is built from *m.audio; members are destroyed in reverse order,
    // so the feeder goes first.
    test::AudioFeeder feeder { *m.audio };
};

// The clock adds up to 10 s recording, 3 s paused and 7 s recording, so the summary must say 17
// seconds and not 20.
TEST_F(RecordingCommandsTest, ARecordingWithAPauseIsStoppedAndHandedToTheUploader)
{
    auto const session = start();
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(m.value("recording_snapshot")["state"], "recording");
    EXPECT_EQ(m.shell.tray_looks().back().status_text, "תיעוד פעיל");

    m.clock.advance(10s);
    ASSERT_TRUE(test::wait_for_audio_written(*m.state.recorder));
    m.value("pause_recording");
    // An elapsed time that followed the second pause would read 12 here, not 10.
    m.clock.advance(2s);
    m.value("pause_recording"); // a second pause keeps the first one's start
    m.clock.advance(1s);
    auto const paused = m.value("recording_snapshot");
    EXPECT_EQ(paused["state"], "paused");
    EXPECT_EQ(paused["elapsed_seconds"], 10);
    EXPECT_FALSE(paused["paused_at"].is_null());
    // Counted while paused, so that the wait after the resume looks for new samples and is not
    // satisfied by those from before the pause.
    auto const before_resume = test::samples_written(*m.state.recorder);
    m.value("resume_recording");
    m.clock.advance(7s);
    ASSERT_TRUE(test::wait_for_audio_written(*m.state.recorder, before_resume));

    m.value("attach_meeting", { { "request", { { "sessionId", session }, { "meetingId", "22222222-2222-4222-8222-222222222222" } } } });
    auto const summary = m.value("stop_recording");
    EXPECT_EQ(summary["session_id"], session);
    EXPECT_EQ(summary["meeting_id"], "22222222-2222-4222-8222-222222222222");
    EXPECT_EQ(summary["duration_seconds"], 17);
    auto const chunks = summary["chunk_count"].get<int>();
    EXPECT_GE(chunks, 2) << "both channels closed a chunk";
    // Files, chunk rows and queued jobs are counted separately; a difference would show a chunk
    // lost between disk, database and queue.
    ASSERT_TRUE(summary.contains("upload_handoff"));
    EXPECT_EQ(summary["upload_handoff"]["files_on_disk"], chunks);
    EXPECT_EQ(summary["upload_handoff"]["chunks_in_db"], chunks);
    EXPECT_EQ(summary["upload_handoff"]["queue_total"], chunks);

    auto const where = fmt::format(" WHERE id = '{}'", session);
    EXPECT_EQ(m.text("SELECT state FROM local_recording_sessions" + where), "finalized");
    EXPECT_EQ(m.text(fmt::format("SELECT finalization_status FROM local_session_sync WHERE session_id = '{}'", session)), "pending");
    EXPECT_EQ(m.value("recording_snapshot")["state"], "idle");

    auto const states = snapshot_states();
    // The pushes for start, pause and resume are in this list too, so only the last two are
    // checked. The size comes first because size() - 2 would wrap around on a shorter list.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2], "finalizing");
    EXPECT_EQ(states.back(), "idle");
    auto const names = m.shell.emitted_names();
    EXPECT_EQ(names.back(), "mervalo://upload-work-ready");
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(m.shell.emitted().back().payload.dump(),
        fmt::format(R"({{"sessionId":"{}","meetingId":"22222222-2222-4222-8222-222222222222","queueCount":{}}})", session, chunks));
    EXPECT_EQ(m.shell.tray_looks().back().status_text, "לא מתעד");
    auto const windows = m.shell.window_operations();
    EXPECT_NE(std::ranges::find(windows, "hide widget"), windows.end());
    EXPECT_NE(std::ranges::find(windows, "focus main"), windows.end());
}

// The rows share one harness, so the second also shows that the refusal before it left the
// recorder able to judge a new start.
TEST_F(RecordingCommandsTest, StartRefusalsLeaveNothingBehind)
{
    struct Case {
        std::string_view why;
        std::function<void(test::CommandHarness&)> arrange;
        std::string_view code;
        nlohmann::json hint;
    };
    // 2 GiB is 2 * 1024^3 = 2147483648 bytes, so 2147483647 is the largest amount that must be
    // refused. The hint carries the free byte count as text.
    Case const cases[] = {
        { "one byte under 2 GiB free", [](test::CommandHarness& h) { h.file_system.set_free_bytes(2'147'483'647); }, "disk_full", "2147483647" },
        { "the microphone cannot open",
            [](test::CommandHarness& h) { h.audio->fail_opens(std::string(test::AudioFeeder::kMicrophone), AppError::microphone_denied()); },
            "microphone_denied", nullptr },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        row.arrange(m);
        auto const reply = m.call("start_recording", { { "request", { { "source", "manual" } } } });
        EXPECT_EQ(reply["error"]["code"], row.code);
        EXPECT_EQ(reply["error"]["hint"], row.hint);
        EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 0);
        EXPECT_FALSE(std::filesystem::exists(m.data / "recordings") && !std::filesystem::is_empty(m.data / "recordings"));
        EXPECT_EQ(m.value("recording_snapshot")["state"], "idle");
        // Both failures are lifted whichever row ran; otherwise the full disk of the first row
        // would still be in force in the second.
        m.file_system.set_free_bytes(std::nullopt);
        m.audio->fail_opens(std::string(test::AudioFeeder::kMicrophone), std::nullopt);
    }
}

// The source is judged while the arguments are read, so the answer is a message and not an error
// code. "Zoom" is refused although `zoom` is accepted: the match is case-sensitive.
TEST_F(RecordingCommandsTest, AStartFromAnUnknownSourceIsRefusedBeforeAnythingRuns)
{
    for (std::string_view source : { "detected", "import", "Zoom", "" }) {
        SCOPED_TRACE(source);
        EXPECT_EQ(m.call("start_recording", { { "request", { { "source", source } } } })["message"],
            fmt::format("invalid args `request` for command `start_recording`: unknown variant `{}`, expected one of `zoom`, "
                        "`google_meet`, `teams`, `manual`, `other`",
                source));
    }
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 0);
    EXPECT_EQ(m.value("recording_snapshot")["state"], "idle");
}

// The limit is inclusive: exactly 2147483648 free bytes are enough. The refused second start must
// leave the first recording running, so that it can still be stopped.
TEST_F(RecordingCommandsTest, ExactlyTwoGigabytesFreeStartsAndASecondStartIsRefused)
{
    m.file_system.set_free_bytes(2'147'483'648);
    auto const session = start();
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(m.call("start_recording", { { "request", { { "source", "manual" } } } })["error"]["code"], "already_recording");
    EXPECT_TRUE(m.value("recording_snapshot")["disk_warning"].get<bool>() == false);
    m.value("stop_recording");
}

// A system device that fails to open does not refuse the start, unlike the microphone; the
// snapshot reports the loss instead.
TEST_F(RecordingCommandsTest, WithoutSystemAudioTheMicrophoneRecordsAlone)
{
    m.audio->fail_opens(std::string(test::FakeAudioBackend::kSystemDevice), AppError::audio_unavailable("no monitor"));
    auto const session = start({ { "source", "google_meet" }, { "detected_platform", "google_meet" } });
    ASSERT_FALSE(session.empty());
    auto const snapshot = m.value("recording_snapshot");
    EXPECT_EQ(snapshot["system_capture_unavailable"], true);
    EXPECT_EQ(snapshot["system_audio_fell_back"], true);
    EXPECT_EQ(snapshot["system_level"], 0);
    m.value("stop_recording");
}

// The flush empties the recorder but leaves the row in state recording, one of the states that
// find_recoverable_sessions lists.
TEST_F(RecordingCommandsTest, TheExitFlushLeavesARecoverableSession)
{
    auto const session = start();
    ASSERT_TRUE(test::wait_for_audio_written(*m.state.recorder));
    auto const flushed = recorder::flush_active_recording(*m.state.recorder);
    // The outer value says whether there was a recording to flush, the inner one whether the flush
    // succeeded. The second flush below has an empty outer value.
    ASSERT_TRUE(flushed.has_value());
    ASSERT_TRUE(flushed->has_value());
    EXPECT_EQ(m.text(fmt::format("SELECT state FROM local_recording_sessions WHERE id = '{}'", session)), "recording");
    EXPECT_FALSE(recorder::flush_active_recording(*m.state.recorder).has_value()) << "nothing left to flush";
    EXPECT_EQ(m.value("recording_snapshot")["state"], "idle");
}

TEST_F(RecordingCommandsTest, DiscardLeavesNothingInTheDatabaseOrOnDisk)
{
    auto const session = start();
    ASSERT_TRUE(test::wait_for_audio_written(*m.state.recorder));
    // Six hours on the clock with only moments of real audio: the duration follows the clock, not
    // the samples.
    m.clock.advance(21'600s);
    auto const summary = m.value("discard_recording");
    EXPECT_EQ(summary["duration_seconds"], 21'600) << "a discard is not capped";
    EXPECT_EQ(summary["chunk_count"], 0);
    EXPECT_TRUE(summary["upload_handoff"].is_null()) << "present, as the page's record asks";
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 0);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_audio_chunks"), 0);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM upload_queue"), 0);
    EXPECT_FALSE(std::filesystem::exists(session_folder(session)));
    EXPECT_EQ(m.call("discard_recording")["error"]["code"], "not_recording");
}

// The recording is gone from the engine whatever the disk says, so the discard answers with its
// meeting for the page to discard on the service; what stayed behind is still reachable.
TEST_F(RecordingCommandsTest, ADiscardThatCannotWipeEverythingStillAnswersWithItsMeeting)
{
    constexpr std::string_view meeting = "22222222-2222-4222-8222-222222222222";
    auto const discard = [&](std::string const& session) {
        m.value("attach_meeting", { { "request", { { "sessionId", session }, { "meetingId", meeting } } } });
        auto const summary = m.value("discard_recording");
        EXPECT_EQ(summary["meeting_id"], meeting);
        EXPECT_EQ(m.value("recording_snapshot")["state"], "idle");
    };

    auto const kept_row = start();
    // The trigger blocks deleting the session row but not updating it, which is how the row can
    // end up as discarded.
    m.sql("CREATE TRIGGER keep_sessions BEFORE DELETE ON local_recording_sessions BEGIN SELECT RAISE(ABORT, 'kept'); END");
    discard(kept_row);
    EXPECT_EQ(m.text(fmt::format("SELECT state FROM local_recording_sessions WHERE id = '{}'", kept_row)), "discarded")
        << "the next recovery listing removes it";
    m.sql("DROP TRIGGER keep_sessions");
    m.value("find_recoverable_sessions");
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 0);

    auto const kept_folder = start();
    std::this_thread::sleep_for(300ms);
    {
        // The pin lasts only for this block, because delete_all_local_audio below is expected to
        // remove the folder that the discard could not.
        test::UndeletableFile pinned(session_folder(kept_folder) / "pinned");
        if (!pinned.held())
            GTEST_SKIP() << "this file system cannot hold a file against deletion";
        discard(kept_folder);
        EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 0);
        EXPECT_TRUE(std::filesystem::exists(session_folder(kept_folder)));
    }
    EXPECT_GE(m.value("delete_all_local_audio")["deleted"], 1) << "a folder without a row is the user's to delete";
    EXPECT_FALSE(std::filesystem::exists(session_folder(kept_folder)));
}

// Registration runs beside the recording: its attach may come before the discard, or after it.
TEST_F(RecordingCommandsTest, AnAttachAfterTheDiscardBringsNoSessionBack)
{
    constexpr std::string_view meeting = "33333333-3333-4333-8333-333333333333";
    auto const attach = [&](std::string const& session) {
        return m.call("attach_meeting", { { "request", { { "sessionId", session }, { "meetingId", meeting } } } });
    };

    auto const attached_first = start();
    EXPECT_EQ(attach(attached_first)["ok"], true);
    EXPECT_EQ(m.value("discard_recording")["meeting_id"], meeting) << "the page discards the meeting it names";

    auto const discarded_first = start();
    EXPECT_TRUE(m.value("discard_recording")["meeting_id"].is_null());
    // A discarded id is not treated like an unknown one. An attach to an unknown id creates a
    // session row, which here would bring the discarded session back.
    EXPECT_EQ(attach(discarded_first)["error"]["code"], "invalid_state");
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 0);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_session_sync"), 0);
    EXPECT_EQ(m.value("pending_meeting_registrations").size(), 0u);
}

// The windows poll only while a recording is live: every change of state must reach them unasked.
TEST_F(RecordingCommandsTest, EveryChangeOfTheRecordingIsPushedToTheWindows)
{
    start();
    m.value("pause_recording");
    m.value("resume_recording");
    m.value("discard_recording");
    start();
    m.value("stop_recording");
    // Start, pause, resume and discard give the first four states, start and stop the last three.
    // A discard goes straight to idle, with no finalizing in between.
    EXPECT_EQ(snapshot_states(), (std::vector<std::string> { "recording", "paused", "recording", "idle", "recording", "finalizing", "idle" }));
}

TEST_F(RecordingCommandsTest, StopAndPauseWithoutARecording)
{
    EXPECT_EQ(m.call("stop_recording")["error"]["code"], "not_recording");
    // Even a refused stop pushes two states, here both idle. The refused pause and resume come
    // after this check and are not counted in it.
    EXPECT_EQ(snapshot_states(), (std::vector<std::string> { "idle", "idle" }));
    EXPECT_EQ(m.shell.tray_looks().back().status_text, "לא מתעד");
    EXPECT_EQ(m.call("pause_recording")["error"]["code"], "not_recording");
    EXPECT_EQ(m.call("resume_recording")["error"]["code"], "not_recording");
}

TEST_F(RecordingCommandsTest, TheStartOfADetectedMeetingKeepsItTracked)
{
    m.state.detection->records.with([&](detection::DetectionRecords& records) {
        records.tracked = detection::TrackedMeeting { "zoom:123", m.clock.now() };
    });
    start({ { "source", "zoom" }, { "detected_platform", "zoom" } });
    EXPECT_TRUE(m.state.detection->records.with([](detection::DetectionRecords& records) { return records.tracked.has_value(); }));
    EXPECT_EQ(m.value("recording_snapshot")["system_audio_fell_back"], true) << "zoom's rule asks for one process";
    m.value("stop_recording");

    // Set again so that the second half does not depend on what the first stop did to the record.
    // The manual start that follows must clear it.
    m.state.detection->records.with([&](detection::DetectionRecords& records) {
        records.tracked = detection::TrackedMeeting { "zoom:123", m.clock.now() };
    });
    start();
    EXPECT_FALSE(m.state.detection->records.with([](detection::DetectionRecords& records) { return records.tracked.has_value(); }));
    m.value("stop_recording");
}

TEST_F(RecordingCommandsTest, EndingAManualRecordingHoldsBackTheMeetingStillOnScreen)
{
    for (auto const* ending : { "stop_recording", "discard_recording" }) {
        SCOPED_TRACE(ending);
        // Cleared in each round, so that the marker left by stop_recording cannot pass for the one
        // discard_recording should set.
        m.state.detection->records.with([](detection::DetectionRecords& records) { records.untracked_stop_at.reset(); });
        start();
        // Moves the clock off the starting moment, so a marker holding the start time would be 3 s
        // short.
        m.clock.advance(3s);
        m.value(ending);
        auto const marker = m.state.detection->records.with([](detection::DetectionRecords& records) { return records.untracked_stop_at; });
        EXPECT_EQ(marker, m.clock.now()) << "the stop marker is set to the moment the recording ended";
    }
}

// No start has been made for this random id, so the attach has to create the row itself, with the
// fallback values checked below.
TEST_F(RecordingCommandsTest, AttachingAMeetingToAnotherSessionCreatesItsRow)
{
    auto const session = Uuid::random().to_string();
    m.value("attach_meeting", { { "request", { { "sessionId", session }, { "meetingId", "22222222-2222-4222-8222-222222222222" } } } });
    auto const where = fmt::format(" FROM local_recording_sessions WHERE id = '{}'", session);
    EXPECT_EQ(m.text("SELECT title" + where), "");
    EXPECT_EQ(m.text("SELECT source" + where), "manual");
    EXPECT_EQ(m.text("SELECT state" + where), "recording");
    auto const snapshot = m.value("upload_queue_snapshot", { { "sessionId", session } });
    EXPECT_EQ(snapshot["session_state"], "recording");
    EXPECT_EQ(snapshot["files_on_disk"], 0);
}


// Fed eight times faster than real time, so that chunks close within a test's seconds.
class LiveRecordingFilesTest : public ::testing::Test {
protected:
    test::CommandHarness m;
    test::AudioFeeder feeder { *m.audio, 8 };
};

TEST_F(LiveRecordingFilesTest, TheRecordingsFilesAreCountedAsItsWriterPutsThemOnDisk)
{
    auto const started = m.call("start_recording", { { "request", { { "source", "manual" } } } });
    ASSERT_EQ(started["ok"], true) << started.dump();
    auto const session = started["value"].get<std::string>();
    auto const on_disk = [&] { return chunker::count_chunk_files(m.data.path(), *Uuid::parse(session)); };
    auto const reported = [&] { return m.value("upload_queue_snapshot", { { "sessionId", session } })["files_on_disk"].get<std::uint32_t>(); };
    // Gives up silently at the limit, counting only the sleeps and not the time spent in done(). A
    // timeout shows in the expectations that follow.
    auto const wait_until = [](auto const& done, std::chrono::milliseconds limit) {
        for (auto waited = 0ms; !done() && waited < limit; waited += 10ms)
            std::this_thread::sleep_for(10ms);
    };
    wait_until([&] { return on_disk() >= 4; }, 20s);

    // A file counts once it is durable, a moment after it shows in its folder; the writer may put
    // another file down meanwhile. So the count catches up with the files and never runs ahead.
    wait_until([&] { return reported() >= 4; }, 5s);
    // The reported count must be read first: a file that lands between the two reads can then only
    // raise the folder's count, and live <= after still holds.
    auto const live = reported();
    auto const after = on_disk();
    EXPECT_GE(live, 4u);
    EXPECT_LE(live, after);

    // Once the writer has stopped no file can land between the two reads, so the counts must be
    // equal.
    m.value("stop_recording");
    EXPECT_EQ(reported(), on_disk());
}

}
}
