/*
 * Drives the device settings through commands while a capture is running and checks which channel
 * takes up the new choice. A test starts a manual recording through the harness, writes a setting,
 * then reads the device and generation held by the live capture. The generation starts at 0 and
 * rises by one when the choice really changes, so it shows both that a change arrived and that a
 * repeat did not. Without the matching capture the setting is still stored and can be read back.
 */
#include <gtest/gtest.h>

#include "recorder/active_recording.h"
#include "support/audio_feeder.h"
#include "support/command_harness.h"

namespace mervalo::commands {
namespace {

using namespace std::chrono_literals;
using Choice = audio::SelectedDevice::Choice;

// A device chosen in the settings while recording reaches the running capture.
class DeviceHandoffTest : public ::testing::Test {
protected:
    void start_recording()
    {
        auto const reply = m.call("start_recording", { { "request", { { "source", "manual" } } } });
        ASSERT_EQ(reply["ok"], true) << reply.dump();
    }

    std::optional<Choice> choice(audio::CaptureChannel channel)
    {
        // The explicit return type is needed because the branches return different types: nullopt
        // in one, a Choice or an optional in the others.
        return m.state.recorder->with_active([&](std::unique_ptr<recorder::ActiveRecording> const& active) -> std::optional<Choice> {
            if (!active)
                return std::nullopt;
            if (channel == audio::CaptureChannel::Microphone)
                return active->microphone.selected().current();
            // The system capture may be missing although a recording runs, so an empty result for
            // this channel does not mean that nothing is being recorded.
            return active->system ? std::optional(active->system->selected().current()) : std::nullopt;
        });
    }

    void set(std::string_view key, std::string_view value) { m.value("set_setting", { { "key", key }, { "value", value } }); }

    bool eventually_opened(std::string_view device)
    {
        // Reopening happens some time after the setting is stored, so this polls every 50 ms and
        // gives up after 20 seconds instead of checking once.
        for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
            auto const opened = m.audio->opened();
            if (std::ranges::find(opened, device) != opened.end())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    test::CommandHarness m;
    // Declared after the harness because it is built from the harness's audio backend; members are
    // built in order and destroyed in reverse.
    test::AudioFeeder feeder { *m.audio };
};

TEST_F(DeviceHandoffTest, WithoutARecordingTheChoiceIsOnlyStored)
{
    set("audio.microphone", "USB Microphone");
    EXPECT_EQ(m.value("get_setting", { { "key", "audio.microphone" } }), "USB Microphone");
    EXPECT_FALSE(choice(audio::CaptureChannel::Microphone).has_value());
}

TEST_F(DeviceHandoffTest, TheMicrophoneReopensOnANewChoice)
{
    m.audio->set_inputs({ std::string(test::AudioFeeder::kMicrophone), "USB Microphone" }, std::string(test::AudioFeeder::kMicrophone));
    start_recording();
    ASSERT_EQ(choice(audio::CaptureChannel::Microphone)->generation, 0u);

    set("audio.microphone", "USB Microphone");
    auto const chosen = choice(audio::CaptureChannel::Microphone);
    EXPECT_EQ(chosen->device, "USB Microphone");
    EXPECT_EQ(chosen->generation, 1u);
    EXPECT_EQ(m.value("get_setting", { { "key", "audio.microphone" } }), "USB Microphone");
    EXPECT_TRUE(eventually_opened("USB Microphone"));

    set("audio.microphone", "USB Microphone");
    EXPECT_EQ(choice(audio::CaptureChannel::Microphone)->generation, 1u) << "the same choice changes nothing";

    set("audio.microphone", "");
    auto const back = choice(audio::CaptureChannel::Microphone);
    EXPECT_EQ(back->device, std::nullopt) << "empty means the system default";
    EXPECT_EQ(back->generation, 2u);
    EXPECT_EQ(choice(audio::CaptureChannel::System)->generation, 0u) << "the other channel keeps its choice";
    m.value("stop_recording");
}

TEST_F(DeviceHandoffTest, TheOutputChoiceReachesTheSystemCapture)
{
    start_recording();
    set("audio.output", "Headphones");
    auto const chosen = choice(audio::CaptureChannel::System);
    EXPECT_EQ(chosen->device, "Headphones");
    EXPECT_EQ(chosen->generation, 1u);
    EXPECT_EQ(choice(audio::CaptureChannel::Microphone)->generation, 0u);
    m.value("stop_recording");
}

TEST_F(DeviceHandoffTest, AMicrophoneOnlyRecordingOnlyStoresTheOutputChoice)
{
    // The failure must be in place before the recording starts: the system device then cannot open
    // and the recording goes on with the microphone alone.
    m.audio->fail_opens(std::string(test::FakeAudioBackend::kSystemDevice), AppError::audio_unavailable("no monitor"));
    start_recording();
    ASSERT_FALSE(choice(audio::CaptureChannel::System).has_value());
    set("audio.output", "Headphones");
    EXPECT_EQ(m.value("get_setting", { { "key", "audio.output" } }), "Headphones");
    EXPECT_EQ(choice(audio::CaptureChannel::Microphone)->generation, 0u);
    m.value("stop_recording");
}

}
}
