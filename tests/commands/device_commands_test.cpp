// Audio devices, the audio test and live probe, and the screen-recording permission: on the
// fake backend for the rules, on the test PulseAudio daemon (scripts/services/pulseaudio.sh)
// for what a user's computer answers.

#include <cstdlib>

#include <gtest/gtest.h>

#include "commands/invoke.h"
#include "platform/linux/pulse_audio_backend.h"
#include "platform/linux/x11_window_list.h"
#include "support/command_harness.h"
#include "support/played_tone.h"

namespace mervalo::commands {
namespace {

using namespace std::chrono_literals;

nlohmann::ordered_json device(std::string_view name, bool is_default)
{
    return { { "id", name }, { "name", name }, { "is_default", is_default } };
}

class DeviceCommandsTest : public ::testing::Test {
protected:
    test::CommandHarness m;
};

TEST_F(DeviceCommandsTest, DevicesAreListedByNameInTheSystemsOrder)
{
    m.audio->set_inputs({ "USB Mic", "Built-in", "USB Mic" }, "USB Mic");
    m.audio->set_outputs({ "Speakers" }, std::nullopt);

    EXPECT_EQ(m.value("list_audio_devices", { { "capture", true } }),
        nlohmann::ordered_json::array({ device("USB Mic", true), device("Built-in", false), device("USB Mic", true) }))
        << "two devices of one name are both the default when that name is";
    EXPECT_EQ(m.value("list_audio_devices", { { "capture", false } }), nlohmann::ordered_json::array({ device("Speakers", false) }))
        << "no default output: none is marked";
}

TEST_F(DeviceCommandsTest, AFailedEnumerationIsAudioUnavailable)
{
    m.audio->fail_listing(AppError::audio_unavailable("enumerate: Connection refused"));

    EXPECT_EQ(m.call("list_audio_devices", { { "capture", true } }),
        error_reply(AppError::audio_unavailable("enumerate: Connection refused")));
}

TEST_F(DeviceCommandsTest, LevelChecksAcceptOnlyTheTwoChannelNames)
{
    m.audio->set_inputs({ "Built-in" }, "Built-in");
    for (auto const* command : { "test_audio_channel", "probe_audio_channel_live" }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(m.call(command, { { "channel", "Microphone" } }), error_reply(AppError::internal("bad channel")));
        EXPECT_FALSE(m.call(command, { { "channel", "microphone" }, { "seconds", -1 } }).contains("error"))
            << "a negative length is refused by the shell before anything runs";
        EXPECT_FALSE(m.call(command, {}).contains("error")) << "so is a missing channel";
    }
    EXPECT_TRUE(m.audio->opened().empty());
    EXPECT_TRUE(m.shell.emitted().empty());
}

TEST_F(DeviceCommandsTest, ACaptureThatCannotStartIsTheAnswer)
{
    m.audio->set_inputs({ "Built-in" }, "Built-in");
    m.audio->fail_opens("Built-in", AppError::audio_unavailable("build_input_stream: device busy"));

    for (auto const* command : { "test_audio_channel", "probe_audio_channel_live" }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(m.call(command, { { "channel", "microphone" }, { "seconds", 1 } })["error"]["code"], "audio_unavailable");
    }
    EXPECT_TRUE(m.shell.emitted().empty());
}

// The permission stands for readable window titles: an X11 display, and no Wayland session.
class ScreenPermissionTest : public DeviceCommandsTest {
protected:
    void TearDown() override
    {
        restore("DISPLAY", m_display);
        restore("WAYLAND_DISPLAY", m_wayland);
    }

    static std::optional<std::string> saved(char const* name)
    {
        char const* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(char const* name, std::optional<std::string> const& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    std::optional<std::string> const m_display = saved("DISPLAY");
    std::optional<std::string> const m_wayland = saved("WAYLAND_DISPLAY");
};

TEST_F(ScreenPermissionTest, NotGrantedWithoutADisplayOrOnWayland)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(m.value("screen_recording_granted"), false);
    EXPECT_EQ(m.value("request_screen_recording_access"), false);

    setenv("DISPLAY", m_display.value_or(":0").c_str(), 1);
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_EQ(m.value("screen_recording_granted"), false);
    EXPECT_EQ(m.value("request_screen_recording_access"), false);
}

TEST_F(ScreenPermissionTest, GrantedOnAnX11Display)
{
    if (!m_display)
        GTEST_SKIP() << "no X display (scripts/services/display.sh starts one)";
    if (!platform::X11WindowList(m_display).titles_readable())
        GTEST_SKIP() << "the X display " << *m_display << " does not answer";
    unsetenv("WAYLAND_DISPLAY");

    EXPECT_EQ(m.value("screen_recording_granted"), true);
    EXPECT_EQ(m.value("request_screen_recording_access"), true);
}

// The commands on the test audio server, whose microphones are remapped null-sink monitors.
class PulseDeviceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("MERVALO_TEST_PULSE") == nullptr)
            GTEST_SKIP() << "no test audio server (scripts/services/pulseaudio.sh starts one)";
        m.state.recorder = std::make_shared<recorder::Recorder>(m.state.data_dir, m.state.db, m.state.audio_key, m.clock,
            audio::CaptureServices { .backend = std::make_shared<platform::PulseAudioBackend>() }, m.file_system);
    }

    static std::vector<std::string> names(nlohmann::ordered_json const& devices)
    {
        std::vector<std::string> listed;
        for (auto const& listed_device : devices) {
            EXPECT_EQ(listed_device["id"], listed_device["name"]);
            listed.push_back(listed_device["name"].get<std::string>());
        }
        return listed;
    }

    static bool lists(std::vector<std::string> const& listed, std::string_view name)
    {
        return std::ranges::find(listed, name) != listed.end();
    }

    test::CommandHarness m;
    test::TempDir m_folder;
};

TEST_F(PulseDeviceCommandsTest, MicrophonesAndOutputsAreListedApart)
{
    auto const inputs = m.value("list_audio_devices", { { "capture", true } });
    auto const input_names = names(inputs);
    for (auto const* name : { "MervaloMic", "MervaloProbeMic" })
        EXPECT_TRUE(lists(input_names, name)) << name;
    EXPECT_FALSE(lists(input_names, "MervaloSpeakers")) << "an output is not a microphone";
    for (auto const& name : input_names)
        EXPECT_EQ(name.find("Monitor"), std::string::npos) << "monitors of outputs are not microphones: " << name;

    auto const outputs = m.value("list_audio_devices", { { "capture", false } });
    auto const output_names = names(outputs);
    EXPECT_TRUE(lists(output_names, "MervaloSpeakers"));
    EXPECT_FALSE(lists(output_names, "MervaloProbeMic")) << "a microphone-only device is not an output";
    for (auto const& output : outputs)
        EXPECT_EQ(output["is_default"], output["name"] == "MervaloSpeakers") << output.dump();
}

TEST_F(PulseDeviceCommandsTest, TheLiveProbeReportsTheLevelOfWhatTheMicrophoneHears)
{
    test::PlayedTone voice(m_folder, "mervalo_probe_feed", 500, 4);

    auto const peak = m.value("probe_audio_channel_live", { { "channel", "microphone" }, { "deviceId", "MervaloProbeMic" }, { "seconds", 2 } });

    EXPECT_GT(peak.get<double>(), 0.2) << "the tone is played at half scale";
    auto const events = m.shell.emitted();
    // About ten reports a second; a loaded machine may lose a few.
    EXPECT_GE(events.size(), 10u);
    EXPECT_LE(events.size(), 21u);
    double loudest = 0.0;
    for (auto const& event : events) {
        EXPECT_EQ(event.event, "mervalo://audio-probe-level");
        EXPECT_EQ(event.payload["channel"], "microphone");
        loudest = std::max(loudest, event.payload["level"].get<double>());
    }
    EXPECT_GT(loudest, 0.2);
    EXPECT_LE(loudest, peak.get<double>()) << "the answer is the loudest level of the whole probe";
}

TEST_F(PulseDeviceCommandsTest, TheLiveProbeEndsOnceTheLevelPassesTheThreshold)
{
    test::PlayedTone voice(m_folder, "mervalo_probe_feed", 500, 10);

    auto const started = std::chrono::steady_clock::now();
    auto const peak = m.value("probe_audio_channel_live",
        { { "channel", "microphone" }, { "deviceId", "MervaloProbeMic" }, { "seconds", 15 }, { "stopAbove", 0.1 } });

    EXPECT_GT(peak.get<double>(), 0.1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    auto const events = m.shell.emitted();
    ASSERT_FALSE(events.empty());
    EXPECT_GT(events.back().payload["level"].get<double>(), 0.1);
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        EXPECT_LE(events[i].payload["level"].get<double>(), 0.1) << "the probe went on after a report above the threshold";
}

}
}
