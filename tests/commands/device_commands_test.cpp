// Audio devices, the audio test and live probe, and the screen-recording permission: on the
// fake backend for the rules, on the test PulseAudio daemon (scripts/services/pulseaudio.sh)
// for what a user's computer answers.

#include <algorithm>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "commands/invoke.h"
#include "platform/linux/pulse_audio_backend.h"
#include "platform/linux/x11_window_list.h"
#include "support/command_harness.h"
#include "support/played_tone.h"

namespace mervalo::commands {
namespace {

using namespace std::chrono_literals;

// The expected list entry for the fake backend, where a device's id and name are the same text.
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
    // The default is given by name, so both devices called "USB Mic" match it. The list must also
    // keep the given order and the duplicate, without sorting or merging.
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
    // The backend's error has to reach the page unchanged, not be turned into an empty list.
    m.audio->fail_listing(AppError::audio_unavailable("enumerate: Connection refused"));

    EXPECT_EQ(m.call("list_audio_devices", { { "capture", true } }),
        error_reply(AppError::audio_unavailable("enumerate: Connection refused")));
}

TEST_F(DeviceCommandsTest, LevelChecksAcceptOnlyTheTwoChannelNames)
{
    m.audio->set_inputs({ "Built-in" }, "Built-in");
    // Both commands must apply the same argument rules. The name is case-sensitive: "Microphone"
    // is refused by the command itself with an error object. The other two calls fail earlier,
    // while the arguments are read, and that reply has no "error" key.
    for (auto const* command : { "test_audio_channel", "probe_audio_channel_live" }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(m.call(command, { { "channel", "Microphone" } }), error_reply(AppError::internal("bad channel")));
        EXPECT_FALSE(m.call(command, { { "channel", "microphone" }, { "seconds", -1 } }).contains("error"))
            << "a negative length is refused by the shell before anything runs";
        EXPECT_FALSE(m.call(command, {}).contains("error")) << "so is a missing channel";
    }
    // No capture was opened and no level was sent to the page, so each refusal came before any
    // audio work.
    EXPECT_TRUE(m.audio->opened().empty());
    EXPECT_TRUE(m.shell.emitted().empty());
}

TEST_F(DeviceCommandsTest, ACaptureThatCannotStartIsTheAnswer)
{
    m.audio->set_inputs({ "Built-in" }, "Built-in");
    // The device is listed but cannot be opened, which separates this failure from an unknown
    // device.
    m.audio->fail_opens("Built-in", AppError::audio_unavailable("build_input_stream: device busy"));

    for (auto const* command : { "test_audio_channel", "probe_audio_channel_live" }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(m.call(command, { { "channel", "microphone" }, { "seconds", 1 } })["error"]["code"], "audio_unavailable");
    }
    EXPECT_TRUE(m.shell.emitted().empty());
}

// The permission stands for readable window titles: an X11 display, and no Wayland session. The
// answer follows the session's variables, so each case sets every one of them: a desktop session
// that runs the tests (XDG_SESSION_TYPE=wayland) must not decide it.
class ScreenPermissionTest : public DeviceCommandsTest {
protected:
    // An empty optional means that the variable is not set at all, which differs from being set to
    // empty text.
    struct Session {
        std::optional<std::string> display;
        std::optional<std::string> wayland_display;
        std::optional<std::string> session_type;
    };

    // Runs after failed and skipped tests too, so later tests in the process find the environment
    // they started with.
    void TearDown() override { enter(m_saved); }

    static void enter(Session const& session)
    {
        restore("DISPLAY", session.display);
        restore("WAYLAND_DISPLAY", session.wayland_display);
        restore("XDG_SESSION_TYPE", session.session_type);
    }

    // Copies the value, because the pointer from getenv may become invalid once the variable is
    // changed.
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

    // Read when the fixture is built, before a test can call enter(). m_display refers into it and
    // so keeps naming the display the run started with, whatever DISPLAY holds later.
    Session const m_saved { saved("DISPLAY"), saved("WAYLAND_DISPLAY"), saved("XDG_SESSION_TYPE") };
    std::optional<std::string> const& m_display = m_saved.display;
};

TEST_F(ScreenPermissionTest, NotGrantedWithoutADisplayOrOnWayland)
{
    // Where a real display exists, it is used in the Wayland cases, so that only the Wayland
    // variables can be the reason for a refusal.
    auto const display = m_display.value_or(":0");
    struct Case {
        std::string_view why;
        Session session;
    };
    Case const cases[] = {
        { "no display at all", { std::nullopt, std::nullopt, std::nullopt } },
        { "a Wayland display beside the X one", { display, "wayland-0", std::nullopt } },
        { "a Wayland session whose X display is XWayland's", { display, std::nullopt, "wayland" } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        enter(row.session);
        EXPECT_EQ(m.value("screen_recording_granted"), false);
        // The request gives the same answer as the query in each session.
        EXPECT_EQ(m.value("request_screen_recording_access"), false);
    }
}

TEST_F(ScreenPermissionTest, GrantedOnAnX11Display)
{
    // Without a display this rule cannot be tried, so the test is skipped rather than failed.
    if (!m_display)
        GTEST_SKIP() << "no X display (scripts/services/display.sh starts one)";
    enter({ m_display, std::nullopt, "x11" });
    // A set DISPLAY does not prove that a server answers there. The window list is made after
    // enter() so that it sees the X11 session just set up.
    if (!platform::X11WindowList().titles_readable())
        GTEST_SKIP() << "the X display " << *m_display << " does not answer";

    EXPECT_EQ(m.value("screen_recording_granted"), true);
    EXPECT_EQ(m.value("request_screen_recording_access"), true);
}

// The commands on the test audio server, whose microphones are remapped null-sink monitors.
class PulseDeviceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test's body, so the tests below may rely on the server
        // being there.
        if (std::getenv("MERVALO_TEST_PULSE") == nullptr)
            GTEST_SKIP() << "no test audio server (scripts/services/pulseaudio.sh starts one)";
        // Replaces the harness's recorder with one that uses the real PulseAudio backend but keeps
        // the harness's folder, database, key, clock and file system. The commands then reach the
        // test server through their usual path.
        m.state.recorder = std::make_shared<recorder::Recorder>(m.state.data_dir, m.state.db, m.state.audio_key, m.clock,
            audio::CaptureServices { .backend = std::make_shared<platform::PulseAudioBackend>() }, m.file_system);
    }

    // Collects the names in listed order and checks along the way that no id occurs twice:
    // insert() reports false for an id that is already in the set. Names may repeat.
    static std::vector<std::string> names(nlohmann::ordered_json const& devices)
    {
        std::vector<std::string> listed;
        std::set<std::string> ids;
        for (auto const& listed_device : devices) {
            EXPECT_TRUE(ids.insert(listed_device["id"].get<std::string>()).second) << "each device has an id of its own: " << listed_device.dump();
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
    // Only known devices are looked for, not an exact list, so further devices on the server do
    // not break the test.
    auto const inputs = m.value("list_audio_devices", { { "capture", true } });
    auto const input_names = names(inputs);
    for (auto const* name : { "MervaloMic", "MervaloProbeMic" })
        EXPECT_TRUE(lists(input_names, name)) << name;
    EXPECT_TRUE(std::ranges::any_of(inputs, [](auto const& input) { return input["id"] == "mervalo_mic" && input["name"] == "MervaloMic"; }))
        << "a device's id is the audio server's name for it";
    EXPECT_FALSE(lists(input_names, "MervaloSpeakers")) << "an output is not a microphone";
    for (auto const& name : input_names)
        EXPECT_EQ(name.find("Monitor"), std::string::npos) << "monitors of outputs are not microphones: " << name;

    auto const outputs = m.value("list_audio_devices", { { "capture", false } });
    auto const output_names = names(outputs);
    EXPECT_TRUE(lists(output_names, "MervaloSpeakers"));
    EXPECT_FALSE(lists(output_names, "MervaloProbeMic")) << "a microphone-only device is not an output";
    // Checks both directions: MervaloSpeakers is marked as the default and no other output is.
    for (auto const& output : outputs)
        EXPECT_EQ(output["is_default"], output["name"] == "MervaloSpeakers") << output.dump();
}

TEST_F(PulseDeviceCommandsTest, TheLiveProbeReportsTheLevelOfWhatTheMicrophoneHears)
{
    // The tone is started before the probe, so that the microphone has something to hear. It is
    // fed into the sink behind the probe's microphone.
    test::PlayedTone voice(m_folder, "mervalo_probe_feed", 500, 4);

    auto const peak = m.value("probe_audio_channel_live", { { "channel", "microphone" }, { "deviceId", "mervalo_probe_mic" }, { "seconds", 2 } });

    // Half scale means a peak near 0.5, so 0.2 leaves a wide margin and still rules out silence.
    EXPECT_GT(peak.get<double>(), 0.2) << "the tone is played at half scale";
    auto const events = m.shell.emitted();
    // About ten reports a second; a loaded machine may lose a few.
    EXPECT_GE(events.size(), 10u);
    // Two seconds at ten reports a second make 20, and one more is allowed at the edge. The lower
    // bound of 10 accepts the loss of half.
    EXPECT_LE(events.size(), 21u);
    double loudest = 0.0;
    for (auto const& event : events) {
        EXPECT_EQ(event.event, "mervalo://audio-probe-level");
        EXPECT_EQ(event.payload["channel"], "microphone");
        loudest = std::max(loudest, event.payload["level"].get<double>());
    }
    EXPECT_GT(loudest, 0.2);
    // The answer may be higher than the loudest report, since it also covers sound that no report
    // carried, but it can never be lower.
    EXPECT_LE(loudest, peak.get<double>()) << "the answer is the loudest level of the whole probe";
}

TEST_F(PulseDeviceCommandsTest, TheLiveProbeEndsOnceTheLevelPassesTheThreshold)
{
    test::PlayedTone voice(m_folder, "mervalo_probe_feed", 500, 10);

    // The probe may last 15 seconds, so ending in under 10 shows that the threshold stopped it and
    // not the time limit.
    auto const started = std::chrono::steady_clock::now();
    auto const peak = m.value("probe_audio_channel_live",
        { { "channel", "microphone" }, { "deviceId", "mervalo_probe_mic" }, { "seconds", 15 }, { "stopAbove", 0.1 } });

    EXPECT_GT(peak.get<double>(), 0.1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    auto const events = m.shell.emitted();
    // Asserted because back() on an empty list is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_GT(events.back().payload["level"].get<double>(), 0.1);
    // Checks every report but the last, which is the one that passed the threshold. Writing i + 1
    // < size() avoids subtracting from an unsigned size; with three reports, the first two are
    // checked.
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        EXPECT_LE(events[i].payload["level"].get<double>(), 0.1) << "the probe went on after a report above the threshold";
}

}
}
