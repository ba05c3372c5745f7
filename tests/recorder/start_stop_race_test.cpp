// Stops and discards that meet a start half-way: the engine never says it records while no
// recording is stored, and the next start works.

#include <future>
#include <latch>

#include <gtest/gtest.h>

#include "recorder/discard.h"
#include "recorder/recorder_fixture.h"
#include "recorder/snapshot.h"
#include "recorder/stop.h"

namespace mervalo::recorder {
namespace {

using namespace std::chrono_literals;

// Makes the race repeatable by using the database as a gate: a start cannot get past its session
// row while another thread has the connection. The checks before and after the gate opens are
// shared by the tests that need an exact moment.
class StartStopRaceTest : public test::RecorderFixture {
protected:
    // Starts on another thread while the database is held, so that the start waits in preparing
    // to write its session row; runs `meanwhile` then, and lets the start go on.
    Result<Uuid> start_held_in_preparing(std::function<void()> const& meanwhile)
    {
        std::latch held { 1 };
        std::latch release { 1 };
        // The futures are declared after the latches and so are destroyed first. A future from
        // `std::async` waits for its thread then, which keeps the latches alive for as long as the
        // threads use them.
        auto holder = std::async(std::launch::async, [&] {
            (void)database->with([&](db::Connection&) {
                held.count_down();
                release.wait();
                return 0;
            });
        });
        // Without this wait the start could reach the database before the holder and run through
        // preparing unobserved.
        held.wait();
        auto starting = std::async(std::launch::async, [&] { return start(); });
        // Waits for the session id as well as the state, since the callback may compare that id. A
        // timeout is only an EXPECT: the lines below must still run, or the holder would never let
        // go.
        EXPECT_TRUE(test::wait_until([&] { return recorder.state() == RecorderState::Preparing && recorder.live_session_id(); }))
            << state_name(recorder.state());
        // The callback must not query the database, for example through `count`: the holder keeps
        // it until the next line, so the query would never return.
        meanwhile();
        release.count_down();
        return starting.get();
    }

    // While a start prepares there is nothing to stop or discard, and neither changes a thing.
    void expect_nothing_to_stop_yet()
    {
        auto const live = recorder.live_session_id();
        auto const stopped = stop_and_finalize(recorder);
        // A failed ASSERT leaves only this helper. The caller carries on, so the held start is
        // still released.
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error(), AppError::not_recording());
        auto const discarded = discard_recording_task(recorder);
        ASSERT_FALSE(discarded);
        EXPECT_EQ(discarded.error(), AppError::not_recording());
        EXPECT_EQ(recorder.state(), RecorderState::Preparing);
        // The same id as before shows that the refused calls left the preparing session in place.
        EXPECT_EQ(recorder.live_session_id(), live);
    }

    // A whole recording after the race: the engine is free again.
    void expect_a_fresh_recording_works()
    {
        ASSERT_EQ(recorder.state(), RecorderState::Idle);
        auto const session = start();
        ASSERT_TRUE(session) << debug_string(session.error());
        EXPECT_EQ(recorder.state(), RecorderState::Recording);
        auto const summary = stop_and_finalize(recorder);
        ASSERT_TRUE(summary) << debug_string(summary.error());
        // The summary must name the session just started, not one left over from the race.
        EXPECT_EQ(summary->session_id, *session);
        EXPECT_EQ(recorder.state(), RecorderState::Idle);
    }
};

// The early stop is refused and not remembered: once the database is free the start ends in
// recording, and only the later stop finalizes it.
TEST_F(StartStopRaceTest, AStopWhileAStartPreparesFindsNothingAndTheStartGoesOnToRecord)
{
    auto const session = start_held_in_preparing([&] { expect_nothing_to_stop_yet(); });
    ASSERT_TRUE(session) << debug_string(session.error());
    EXPECT_EQ(recorder.state(), RecorderState::Recording);
    EXPECT_TRUE(recorder.is_recording_active());

    auto const summary = stop_and_finalize(recorder);
    ASSERT_TRUE(summary) << debug_string(summary.error());
    EXPECT_EQ(summary->session_id, *session);
    expect_a_fresh_recording_works();
}

TEST_F(StartStopRaceTest, AStopWhileAStartPreparesFindsNothingAndAStartThatFailsEndsIdle)
{
    std::string const microphone(test::AudioFeeder::kMicrophone);
    auto const session = start_held_in_preparing([&] {
        expect_nothing_to_stop_yet();
        // Set while the start waits for its session row, so the microphone is refused only after
        // preparing has begun. The start then has to undo what it did so far.
        audio->fail_opens(microphone, AppError::microphone_denied());
    });
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), AppError::microphone_denied());
    EXPECT_EQ(recorder.state(), RecorderState::Idle);
    EXPECT_FALSE(recorder.live_session_id().has_value());
    // The failed start must leave no session row behind. The query can run now because the start
    // has returned and the database is free.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_recording_sessions"), 0);

    // Lifts the refusal, without which the fresh recording would fail the same way.
    audio->fail_opens(microphone, std::nullopt);
    expect_a_fresh_recording_works();
}

// Here the timing is left to chance, so a refused call is fine as long as its error is one that a
// lost race explains.
TEST_F(StartStopRaceTest, StartsAgainstStopsAndDiscardsFromAnotherThreadNeverLeaveAnEmptyRecordingState)
{
    constexpr int kAttempts = 25;
    std::atomic<bool> racing { true };
    std::atomic<int> started { 0 };

    auto starter = std::async(std::launch::async, [&] {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            auto const session = start();
            if (session) {
                ++started;
            } else {
                EXPECT_TRUE(session.error().kind() == ErrorKind::AlreadyRecording || session.error().kind() == ErrorKind::InvalidState)
                    << debug_string(session.error());
            }
            // The pauses differ so that the loops drift against each other. Counting the pauses
            // alone, starts fall at 0, 15 and 30 ms and stops at 0, 25 and 50 ms.
            std::this_thread::sleep_for(15ms);
        }
    });
    auto stopper = std::async(std::launch::async, [&] {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            // Every third attempt discards: attempts 2, 5, 8 and so on up to 23, which makes 8
            // discards and 17 stops.
            auto const summary = attempt % 3 == 2 ? discard_recording_task(recorder) : stop_and_finalize(recorder);
            if (!summary) {
                EXPECT_TRUE(summary.error().kind() == ErrorKind::NotRecording || summary.error().kind() == ErrorKind::InvalidState)
                    << debug_string(summary.error());
            }
            std::this_thread::sleep_for(25ms);
        }
    });
    // What the interface would see: recording or paused only with the recording's session.
    auto watcher = std::async(std::launch::async, [&] {
        int looks = 0;
        while (racing.load()) {
            auto const snapshot = build_recording_snapshot(recorder);
            // State and session come from one snapshot, as two separate calls could straddle a
            // change. Other states may lack a session, so they are not checked.
            if (snapshot.state == "recording" || snapshot.state == "paused") {
                EXPECT_TRUE(snapshot.session_id.has_value()) << "state " << snapshot.state << " without a recording";
            }
            ++looks;
            std::this_thread::sleep_for(2ms);
        }
        return looks;
    });
    starter.get();
    stopper.get();
    // Cleared before the watcher's `get`, which would otherwise wait for a loop that never ends.
    racing = false;
    EXPECT_GT(watcher.get(), 0);
    // With no successful start there was no race, and the checks above would have passed for
    // nothing.
    EXPECT_GT(started.load(), 0);

    // The last start may have come after the last stop that could end it. It is stopped here, or
    // its row would count as unfinished below.
    if (recorder.is_recording_active()) {
        EXPECT_EQ(recorder.state(), RecorderState::Recording);
        ASSERT_TRUE(stop_and_finalize(recorder));
    }
    // A query that fails also fails this comparison, as `count` then returns -1.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_recording_sessions WHERE state <> 'finalized'"), 0)
        << "every session was finalised or discarded";
    expect_a_fresh_recording_works();
}

}
}
