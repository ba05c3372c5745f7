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
