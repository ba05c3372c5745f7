// The recording snapshot as the interface reads it: its JSON text, and the state it shows while
// a stop runs.

#include <future>

#include <gtest/gtest.h>

#include "recorder/recorder_fixture.h"
#include "recorder/snapshot.h"
#include "recorder/stop.h"
#include "support/written_audio.h"

namespace mervalo::recorder {
namespace {

using namespace std::chrono_literals;

// Compares the whole text, so a renamed, moved or added key fails here. Fields the test leaves
// unset show their defaults: the meeting is null, the system's silence is 0 and the writer counts
// as alive.
TEST(RecordingSnapshotJson, KeysInOrderAndLevelsAsTheirShortestText)
{
    RecordingSnapshot snapshot;
    snapshot.state = "paused";
    snapshot.session_id = Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
    snapshot.title = "ישיבה";
    snapshot.source = "manual";
    snapshot.elapsed_seconds = 70;
    snapshot.started_at = "2026-01-01T10:00:00.5+00:00";
    snapshot.paused_total_ms = 20'000;
    snapshot.paused_at = "2026-01-01T10:01:30+00:00";
    // As floats these are 0.100000001 and 0.699999988; the interface must read 0.1 and 0.7.
    snapshot.microphone_level = 0.1f;
    snapshot.system_level = 0.7f;
    snapshot.microphone_silent_seconds = 3;
    snapshot.chunks_written = 9;
    snapshot.uploads_done = 4;
    snapshot.uploads_total = 9;
    snapshot.disk_warning = true;
    snapshot.captured_seconds = 69;

    EXPECT_EQ(serialize_recording_snapshot(snapshot).dump(),
        R"({"state":"paused","session_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","meeting_id":null,"title":"ישיבה",)"
        R"("source":"manual","elapsed_seconds":70,"started_at":"2026-01-01T10:00:00.5+00:00","paused_total_ms":20000,)"
        R"("paused_at":"2026-01-01T10:01:30+00:00","microphone_level":0.1,"system_level":0.7,"microphone_silent_seconds":3,)"
        R"("system_silent_seconds":0,"chunks_written":9,"uploads_done":4,"uploads_total":9,"system_audio_fell_back":false,)"
        R"("audio_device_changed":false,"audio_device_recovering":false,"disk_warning":true,"writer_alive":true,)"
        R"("chunks_failing":false,"system_capture_unavailable":false,"captured_seconds":69})");
}

// The two ways a running recording is brought to its end: `stop_and_finalize` and
// `flush_active_recording`.
enum class Ending { UserStop, ExitFlush };

class SnapshotWhileStoppingTest : public test::RecorderFixture, public ::testing::WithParamInterface<Ending> { };

// The writer is held at its last chunk, so the stop is caught half-way; the user's stop says
// finalizing, and so does the exit flush, whose engine state still says recording.
TEST_P(SnapshotWhileStoppingTest, ShowsFinalizingUntilTheStopEnds)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(test::wait_for_audio_written(recorder));
    // Set before the stop begins, so that its sync is the one that blocks. The stop needs a thread
    // of its own: run here, it would wait for a release that this same thread gives further down.
    file_system.hold(test::FakeFileSystem::Operation::Sync);
    auto stopping = std::async(std::launch::async, [&] {
        if (GetParam() == Ending::UserStop)
            return stop_and_finalize(recorder).has_value();
        auto const flushed = flush_active_recording(recorder);
        // The flush result has two layers, and both an empty outer value and an error inside it
        // count as a failed stop.
        return flushed && flushed->has_value();
    });
    // A sync call shows that the writer has reached the held operation. Looking earlier could
    // catch the recording before the stop took effect.
    ASSERT_TRUE(test::wait_until([&] { return file_system.calls(test::FakeFileSystem::Operation::Sync) > 0; }));

    auto const halfway = build_recording_snapshot(recorder);
    EXPECT_EQ(halfway.state, "finalizing");
    EXPECT_FALSE(halfway.session_id.has_value()) << "the recording is no longer stored";
    // During an exit flush the engine still says recording, so the snapshot cannot take its state
    // from the engine alone. This line keeps that difference in view.
    EXPECT_EQ(recorder.state(), GetParam() == Ending::UserStop ? RecorderState::Finalizing : RecorderState::Recording);

    // Has to come before `get`, which waits for the stop, while the stop waits for this release.
    file_system.release();
    EXPECT_TRUE(stopping.get());
    EXPECT_EQ(build_recording_snapshot(recorder).state, "idle");
}

// Names the cases in the test report, which would otherwise show them only as 0 and 1.
INSTANTIATE_TEST_SUITE_P(Endings, SnapshotWhileStoppingTest, ::testing::Values(Ending::UserStop, Ending::ExitFlush),
    [](auto const& info) { return info.param == Ending::UserStop ? std::string("UserStop") : std::string("ExitFlush"); });

}
}
