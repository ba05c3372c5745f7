#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "detection/detection_thread.h"
#include "detection/detection_world.h"

namespace mervalo::detection {
namespace {

using namespace std::chrono_literals;

bool thread_named(std::string_view name)
{
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            return true;
    }
    return false;
}

template <typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(DetectionThread, StopsAtOnceEvenMidSleep)
{
    DetectionWorld world;
    auto thread = DetectionThread::start(world.state, world.context(), 1h);
    ASSERT_TRUE(thread);
    EXPECT_TRUE(eventually([] { return thread_named("mervalo-detecti"); }));
    thread->reset(); // would wait an hour if the sleep ignored the stop
    EXPECT_EQ(world.processes.listings(), 0);
}

TEST(DetectionThread, AnnouncesAMeetingFromItsOwnPasses)
{
    DetectionWorld world;
    world.state.signed_in = true;
    world.processes.set_names({ "zoom" });
    world.windows.set_titles({ "Weekly sync - Zoom Meeting" });
    auto thread = DetectionThread::start(world.state, world.context(), 1ms);
    ASSERT_TRUE(thread);
    // The fake clock moves only when told: each step lets a few passes see the meeting.
    EXPECT_TRUE(eventually([&] {
        world.clock.advance(1s);
        return pending_detection(world.state).has_value();
    }));
}

// A user discards a recording made by hand and joins a Zoom meeting 9 s later (the client and its
// in-meeting process, no window titles). The thread's own passes, 2 s apart on the fake clock,
// must announce it as a new meeting 8 s after it was first seen, not follow it silently.
TEST(DetectionThread, AnnouncesAMeetingJoinedSoonAfterADiscardedRecording)
{
    DetectionWorld world;
    world.state.signed_in = true;
    world.windows.set_readable(false);
    world.processes.set_names({ "bash" });
    auto const discarded_at = world.clock.now();
    note_recording_stopping(world.state, discarded_at);
    clear_recording_notices(world.state);

    auto const joined_at = discarded_at + 9s;
    auto const give_up_at = discarded_at + 120s;
    std::atomic<bool> joined { false };
    // Runs inside each pass after it read the clock: the pass sees the meeting from the time it
    // began, and the next pass comes 2 s later. Time stands still once the meeting is announced.
    world.processes.set_during_listing([&] {
        if (!joined && world.clock.now() >= joined_at) {
            world.processes.set_names({ "zoom", "cpthost" });
            joined = true;
        }
        if (world.clock.now() < give_up_at && !pending_detection(world.state))
            world.clock.advance(2s);
    });
    auto thread = DetectionThread::start(world.state, world.context(), 1ms);
    ASSERT_TRUE(thread);
    ASSERT_TRUE(eventually([&] { return pending_detection(world.state).has_value() || world.clock.now() >= give_up_at; }));
    thread->reset();

    ASSERT_TRUE(pending_detection(world.state).has_value()) << "still silent two minutes after the discard";
    EXPECT_EQ(pending_detection(world.state)->candidate.meeting_key, "zoom");
    // First seen in the pass at 10 s and announced in the one at 18 s, which had moved the clock
    // on to 20 s.
    EXPECT_EQ(world.clock.now() - discarded_at, 20s);
}

// Commands arrive on other threads while the loop runs; run under ThreadSanitizer this shows
// that every shared field is behind its lock or atomic.
TEST(DetectionThread, CommandsRaceTheLoop)
{
    DetectionWorld world;
    world.state.signed_in = true;
    world.processes.set_names({ "zoom", "chrome", "cpthost" });
    world.windows.set_titles({ "Weekly sync - Zoom Meeting", "Meet - abc-defg-hij - Google Chrome" });
    auto thread = DetectionThread::start(world.state, world.context(), 1ms);
    ASSERT_TRUE(thread);

    std::atomic<bool> done { false };
    auto const repeat = [&](auto action) {
        return std::thread([&done, action] {
            for (int i = 0; !done; ++i)
                action(i);
        });
    };
    std::vector<std::thread> commands;
    commands.push_back(repeat([&](int) { world.clock.advance(1s); }));
    commands.push_back(repeat([&](int i) { set_signed_in(world.state, i % 7 != 0); }));
    commands.push_back(repeat([&](int) {
        dismiss_candidate(world.state, world.clock.now());
        (void)pending_detection(world.state);
    }));
    commands.push_back(repeat([&](int i) {
        if (i % 2 == 0) {
            note_recording_started(world.state, i % 4 == 0 ? TrackedMeetingFate::Keep : TrackedMeetingFate::Forget);
            world.set_recording_samples(i % 3 == 0 ? kDurationCapSamples : 0);
        } else {
            note_recording_stopping(world.state, world.clock.now());
            world.set_recording_samples(std::nullopt);
            clear_recording_notices(world.state);
        }
        (void)pending_meeting_ended(world.state);
        dismiss_meeting_ended(world.state);
    }));
    commands.push_back(repeat([&](int i) { world.set_mode(MeetingPlatform::Zoom, i % 2 ? "off" : "automatic"); }));

    EXPECT_TRUE(eventually([&] { return world.processes.listings() > 50 && !world.shell.emitted().empty(); }));
    done = true;
    for (auto& command : commands)
        command.join();
    thread->reset();
}

}
}
