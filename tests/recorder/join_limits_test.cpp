// A capture or a chunk writer that never ends cannot hold a stop or a discard: each join gives up
// after its limit and the thread is left to end on its own. The limits are shortened here. Nor
// can a capture that is slow to close keep the other one recording past the stop.

#include <future>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "chunker/chunk_files.h"
#include "recorder/active_recording.h"
#include "recorder/discard.h"
#include "recorder/recorder_fixture.h"
#include "recorder/stop.h"
#include "support/tone.h"
#include "support/written_audio.h"

namespace mervalo::recorder {
namespace {

using namespace std::chrono_literals;
using Operation = test::FakeFileSystem::Operation;

constexpr JoinLimits kShortLimits { .capture = 300ms, .writer_at_stop = 1500ms, .writer_at_discard = 1s };
// Far below the real limits: a stop that took longer did not use the ones given.
constexpr auto kGenerousBound = 20s;

enum class Ending { Stop, Discard };
enum class Hanging { Captures, Writer };

struct HangCase {
    std::string_view why;
    Ending ending;
    Hanging hanging;
    std::chrono::milliseconds waited_at_least;
};

HangCase const kHangCases[] = {
    { "a stop gives up on both captures", Ending::Stop, Hanging::Captures, 2 * kShortLimits.capture },
    { "a stop gives up on a writer stuck closing the last chunk", Ending::Stop, Hanging::Writer, kShortLimits.writer_at_stop },
    { "a discard gives up on both captures", Ending::Discard, Hanging::Captures, 2 * kShortLimits.capture },
    { "a discard gives up on a writer stuck closing a chunk", Ending::Discard, Hanging::Writer, kShortLimits.writer_at_discard },
};

class HangingThreadTest : public test::RecorderFixture, public ::testing::WithParamInterface<HangCase> {
protected:
    HangingThreadTest()
        : RecorderFixture(kShortLimits)
    {
    }

    std::shared_ptr<chunker::WriterProgress> writer_progress()
    {
        return recorder.with_active([](std::unique_ptr<ActiveRecording> const& active) { return active->progress; });
    }

    // Both capture threads park in their next wait.
    void stall_captures()
    {
        capture_clock->stall();
        ASSERT_TRUE(test::wait_until([&] { return capture_clock->parked() == 2; }));
    }

    // The writer's next fsync never returns. A stop makes the writer close its last chunk; a
    // discard lets it close nothing more, so for a discard it must be stuck already: nine seconds
    // of audio at once make it close a chunk now.
    void stall_writer(Ending ending)
    {
        file_system.hold(Operation::Sync);
        if (ending == Ending::Stop)
            return;
        auto const microphone = audio->latest(std::string(test::AudioFeeder::kMicrophone));
        ASSERT_TRUE(microphone);
        microphone->deliver(test::tone(9 * 48'000, 440.0, 0.3f, 48'000.0), std::chrono::steady_clock::now());
        ASSERT_TRUE(test::wait_until([&] { return file_system.calls(Operation::Sync) > 0; }));
    }
};

TEST_P(HangingThreadTest, EndsWithinTheJoinLimitsAndTheThreadEndsLater)
{
    auto const& row = GetParam();
    SCOPED_TRACE(row.why);
    auto const session = start();
    ASSERT_TRUE(session) << debug_string(session.error());
    ASSERT_TRUE(test::wait_for_audio_written(recorder));
    auto const progress = writer_progress();
    if (row.hanging == Hanging::Captures)
        stall_captures();
    else
        stall_writer(row.ending);
    if (HasFatalFailure())
        return;

    auto const began = std::chrono::steady_clock::now();
    auto const summary = row.ending == Ending::Stop ? stop_and_finalize(recorder) : discard_recording_task(recorder);
    auto const took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(summary) << debug_string(summary.error());
    EXPECT_EQ(summary->session_id, *session);
    EXPECT_EQ(summary->left_for_recovery, row.ending == Ending::Stop && row.hanging == Hanging::Writer)
        << "the answer says that chunks the writer still held come back with the recovery";
    EXPECT_GE(took, row.waited_at_least);
    EXPECT_LT(took, kGenerousBound);
    EXPECT_EQ(recorder.state(), RecorderState::Idle);
    EXPECT_FALSE(recorder.live_session_id().has_value());
    auto const rows = count(fmt::format("SELECT COUNT(*) FROM local_recording_sessions WHERE id = '{}'", session->to_string()));
    EXPECT_EQ(rows, row.ending == Ending::Stop ? 1 : 0);

    // Let go: the abandoned thread ends on its own.
    capture_clock->release();
    file_system.release();
    EXPECT_TRUE(test::wait_until([&] { return !progress->writer_alive.load(); }));
    if (row.ending == Ending::Discard) {
        EXPECT_FALSE(std::filesystem::exists(chunker::session_dir(data.path(), *session)))
            << "a writer left behind puts nothing back into a discarded session";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HangingThreadTest, ::testing::ValuesIn(kHangCases),
    [](auto const& info) { return "row" + std::to_string(info.index); });

// A microphone slow to close, with a limit far longer than the test waits: the system sound
// must not go on recording past the stop meanwhile, or its channel outlasts the recording.
class SlowCloseTest : public test::RecorderFixture {
protected:
    SlowCloseTest()
        : RecorderFixture(JoinLimits { .capture = 60s })
    {
    }
};

TEST_F(SlowCloseTest, TheSystemSoundStopsWithTheMicrophoneThatIsStillClosing)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(test::wait_for_audio_written(recorder));
    auto const microphone = audio->latest(std::string(test::AudioFeeder::kMicrophone));
    auto const system = audio->latest(std::string(test::FakeAudioBackend::kSystemDevice));
    ASSERT_TRUE(microphone && system);
    microphone->hold_release(true);

    auto stopping = std::async(std::launch::async, [&] { return stop_and_finalize(recorder); });
    EXPECT_TRUE(test::wait_until([&] { return system->released(); }, kGenerousBound))
        << "the system sound was still recording while the microphone closed";
    EXPECT_FALSE(microphone->released());
    microphone->hold_release(false);
    auto const summary = stopping.get();
    EXPECT_TRUE(summary) << debug_string(summary.error());
}

}
}
