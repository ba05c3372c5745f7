// Capture against a real PulseAudio daemon (scripts/services/pulseaudio.sh): null sinks stand
// in for speakers, remapped null-sink monitors for microphones, and paplay plays known tones.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/capture.h"
#include "platform/linux/pulse_audio_backend.h"
#include "support/played_tone.h"
#include "support/private_pulse_daemon.h"
#include "support/temp_dir.h"
#include "support/tone.h"

namespace mervalo::audio {
namespace {

using namespace std::chrono_literals;

// The blocks of each channel, checked to lie end to end on the channel's timeline.
struct Captured {
    // The size doubles as the position the next block must start at, which is how collect()
    // notices a gap or an overlap.
    std::vector<float> samples;
    // Positions on the channel's timeline, which starts at 0, so each one can be used directly as
    // an index into `samples`.
    std::vector<std::uint64_t> boundaries;
};

using CapturedChannels = std::map<CaptureChannel, Captured>;

// Adds what arrives during `duration` to what was captured before.
void collect(AudioQueue& queue, std::chrono::milliseconds duration, CapturedChannels& channels)
{
    auto const deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        // The wait is kept short so that the deadline is looked at again even when nothing
        // arrives; a silent queue makes the call overrun by about 20 ms at most.
        auto block = queue.receive_for(20ms);
        if (!block)
            continue;
        auto& captured = channels[block->channel];
        // Compared before the append, so the size is still the end of the previous block. The map
        // outlives the call, so a second collect() goes on checking where the first one stopped.
        EXPECT_EQ(block->start_sample, captured.samples.size()) << channel_name(block->channel);
        if (block->boundary)
            captured.boundaries.push_back(block->start_sample);
        captured.samples.insert(captured.samples.end(), block->samples.begin(), block->samples.end());
    }
}

class PulseCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip only returns from this function, and gtest then leaves out the test body. A
        // derived SetUp() gets control back and has to ask IsSkipped() itself.
        if (std::getenv("MERVALO_TEST_PULSE") == nullptr)
            GTEST_SKIP() << "no test audio server (scripts/services/pulseaudio.sh starts one)";
    }

    // Captures started by one test share `m_queue`, so blocks of both channels arrive mixed and
    // collect() sorts them by their channel. Without a device the capture takes the server's
    // default.
    Result<CaptureHandle> start(CaptureChannel channel, std::optional<std::string> device = std::nullopt)
    {
        return start_capture({ std::move(device), std::nullopt, channel, channel }, m_queue, m_services);
    }

    test::TempDir m_folder;
    std::shared_ptr<AudioQueue> m_queue { std::make_shared<AudioQueue>() };
    CaptureServices m_services { std::make_shared<platform::PulseAudioBackend>() };
};

TEST_F(PulseCaptureTest, ListsMicrophonesWithoutMonitorsAndTheOutputsByTheirServerNames)
{
    auto const inputs = m_services.backend->input_devices();
    ASSERT_TRUE(inputs) << debug_string(inputs.error());
    // Only the first element spells out its type; the braces after it are converted to that same
    // pair of C strings.
    for (auto const& [id, name] : { std::pair { "mervalo_mic", "MervaloMic" }, { "mervalo_switch_a", "MervaloSwitchA" }, { "mervalo_switch_b", "MervaloSwitchB" } }) {
        auto const* device = inputs->find(id);
        // Fatal, because the next line reads through the pointer.
        ASSERT_NE(device, nullptr) << id;
        EXPECT_EQ(device->name, name);
    }
    // PulseAudio describes the monitor of a sink as "Monitor of" and the sink's description, so
    // the word gives away a monitor that got into the list.
    for (auto const& device : inputs->devices)
        EXPECT_EQ(device.name.find("Monitor"), std::string::npos) << device.name;
    // Only the presence of a default is checked: which source it is depends on the server's state,
    // and the test that switches defaults changes that.
    ASSERT_TRUE(inputs->default_id);

    auto const outputs = m_services.backend->output_devices();
    ASSERT_TRUE(outputs) << debug_string(outputs.error());
    ASSERT_NE(outputs->find("mervalo_speakers"), nullptr);
    EXPECT_EQ(outputs->find("mervalo_speakers")->name, "MervaloSpeakers");
    EXPECT_EQ(outputs->default_id, "mervalo_speakers");
}

TEST_F(PulseCaptureTest, CapturesTheSpeakersAndAMicrophoneAtOnceAsSixteenKilohertzBlocks)
{
    // Taken before the first start, as `ran_for` is taken after the last join, so the span covers
    // both captures and can serve as an upper limit for either timeline.
    auto const started_at = std::chrono::steady_clock::now();
    auto system = start(CaptureChannel::System);
    ASSERT_TRUE(system) << debug_string(system.error());
    auto microphone = start(CaptureChannel::Microphone, "mervalo_mic");
    ASSERT_TRUE(microphone) << debug_string(microphone.error());
    EXPECT_FALSE(microphone->meter().device_changed.load());

    // The two tones differ so that swapped channels, or one source heard on both, would show in
    // the median frequencies.
    test::PlayedTone speakers(m_folder, "mervalo_speakers", 440, 3);
    test::PlayedTone voice(m_folder, "mervalo_mic_feed", 1000, 3);
    CapturedChannels captured;
    collect(*m_queue, 4s, captured);
    EXPECT_TRUE(system->join(5s));
    EXPECT_TRUE(microphone->join(5s));
    auto const ran_for = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count();

    EXPECT_NEAR(test::median_frequency(captured[CaptureChannel::System].samples), 440.0, 5.0);
    EXPECT_NEAR(test::median_frequency(captured[CaptureChannel::Microphone].samples), 1000.0, 5.0);
    // At least the four seconds collected, at most the time the captures ran: the timeline
    // keeps wall-clock pace.
    for (auto channel : { CaptureChannel::System, CaptureChannel::Microphone }) {
        SCOPED_TRACE(channel_name(channel));
        // At 16 kHz this is 60,800 samples. Silence has to be counted as well, or a quiet stretch
        // would leave the channel short.
        EXPECT_GE(captured[channel].samples.size(), 3.8 * kSampleRate);
        // The 0.2 s of slack is 3,200 samples; a timeline that filled silence on top of real audio
        // would run past it.
        EXPECT_LE(captured[channel].samples.size(), (ran_for + 0.2) * kSampleRate);
        // A boundary marks a reopen, and neither device changed here.
        EXPECT_TRUE(captured[channel].boundaries.empty());
    }
}

TEST_F(PulseCaptureTest, AMicrophoneThatFollowsTheDefaultReopensOnTheNewDefault)
{
    // Has to come before the start, which names no device and so opens whatever is the default at
    // that moment.
    ASSERT_TRUE(test::run_program({ "pactl", "set-default-source", "mervalo_switch_a" }));
    auto microphone = start(CaptureChannel::Microphone);
    ASSERT_TRUE(microphone) << debug_string(microphone.error());

    // The user plugs in another microphone and the system makes it the default, while the old
    // one falls silent.
    test::PlayedTone old_voice(m_folder, "mervalo_switch_a_feed", 660, 6);
    // Both tones play at once, so the frequency alone tells which microphone the capture is
    // listening to.
    test::PlayedTone new_voice(m_folder, "mervalo_switch_b_feed", 880, 6);
    CapturedChannels captured;
    collect(*m_queue, 1500ms, captured);
    // Everything up to here was collected before the switch and must be the old voice. Blocks
    // still on their way may add more of it, so the boundary is expected at this position or
    // later, not exactly on it.
    std::size_t const switched_at = captured[CaptureChannel::Microphone].samples.size();
    ASSERT_TRUE(test::run_program({ "pactl", "set-default-source", "mervalo_switch_b" }));
    ASSERT_TRUE(test::run_program({ "pactl", "suspend-source", "mervalo_switch_a", "1" }));
    collect(*m_queue, 4s, captured);
    EXPECT_TRUE(microphone->join(5s));
    // The server is shared with the other tests, so its state is put back before the fatal
    // assertion below can end the test.
    EXPECT_TRUE(test::run_program({ "pactl", "suspend-source", "mervalo_switch_a", "0" }));
    EXPECT_TRUE(test::run_program({ "pactl", "set-default-source", "mervalo_mic" }));

    auto const& heard = captured[CaptureChannel::Microphone];
    EXPECT_NEAR(test::median_frequency(std::span(heard.samples).first(switched_at)), 660.0, 5.0);
    // Fatal, because the checks below index the first boundary.
    ASSERT_EQ(heard.boundaries.size(), 1u) << "the reopen closes the chunk at the change";
    EXPECT_GE(heard.boundaries[0], switched_at);
    EXPECT_TRUE(microphone->meter().device_changed.load());
    // Past the boundary the new default is heard, converted from its 44.1 kHz.
    EXPECT_NEAR(test::median_frequency(std::span(heard.samples).subspan(heard.boundaries[0])), 880.0, 5.0);
}

// Two microphones of one model: the server shows both by one description. The one made the
// default last (plugged in second) is not the one the user chose.
class TwinMicrophonesTest : public PulseCaptureTest {
protected:
    void SetUp() override
    {
        PulseCaptureTest::SetUp();
        // A skip in the base class has only ended the base's SetUp(); without this return the
        // private daemon would be started for a test that does not run.
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_daemon.start()) << "the test's own audio server did not start";
        // Replaces the backend that was built with the base fixture, before this daemon was
        // running.
        m_services.backend = std::make_shared<platform::PulseAudioBackend>();
    }

    // Declared before the daemon that is built on it: members are destroyed in reverse order, so
    // the folder is still there while the daemon shuts down.
    test::TempDir m_daemon_folder;
    // A tone played into a `_feed` sink comes out of that sink's monitor, which the remap module
    // offers as an ordinary source. Only the source names tell the two microphones apart.
    test::PrivatePulseDaemon m_daemon { m_daemon_folder, R"(load-module module-null-sink sink_name=speakers rate=48000 channels=2
load-module module-null-sink sink_name=usb_one_feed rate=48000 channels=1
load-module module-remap-source source_name=usb_one master=usb_one_feed.monitor source_properties=device.description=UsbMicrophone
load-module module-null-sink sink_name=usb_two_feed rate=48000 channels=1
load-module module-remap-source source_name=usb_two master=usb_two_feed.monitor source_properties=device.description=UsbMicrophone
set-default-sink speakers
set-default-source usb_two
)" };
};

TEST_F(TwinMicrophonesTest, EachIsListedAndOpenedByItsServerNameAlone)
{
    auto const inputs = m_services.backend->input_devices();
    ASSERT_TRUE(inputs) << debug_string(inputs.error());
    std::vector<std::string> twins;
    for (auto const& device : inputs->devices) {
        if (device.name == "UsbMicrophone")
            twins.push_back(device.id);
    }
    // Compares the order too: the twins are expected in the order the script loads them.
    EXPECT_EQ(twins, (std::vector<std::string> { "usb_one", "usb_two" }));
    EXPECT_EQ(inputs->default_id, "usb_two");
    EXPECT_EQ(inputs->find("UsbMicrophone"), nullptr) << "a name that two devices share names neither";

    struct Row {
        char const* case_name;
        std::optional<std::string> chosen;
        // The frequency in Hz of the tone fed to the microphone that should be open: 600 for
        // `usb_one`, 900 for `usb_two`.
        int heard;
    };
    for (auto const& row : { Row { "the first one chosen", "usb_one", 600 }, Row { "the default one chosen", "usb_two", 900 },
             Row { "none chosen: the default", std::nullopt, 900 } }) {
        SCOPED_TRACE(row.case_name);
        auto microphone = start(CaptureChannel::Microphone, row.chosen);
        ASSERT_TRUE(microphone) << debug_string(microphone.error());
        test::PlayedTone one(m_folder, "usb_one_feed", 600, 3);
        test::PlayedTone two(m_folder, "usb_two_feed", 900, 3);
        CapturedChannels captured;
        collect(*m_queue, 2500ms, captured);
        EXPECT_TRUE(microphone->join(5s));
        EXPECT_FALSE(microphone->meter().device_changed.load()) << "the capture stayed on the device it was given";
        EXPECT_NEAR(test::median_frequency(captured[CaptureChannel::Microphone].samples), row.heard, 5.0);
        // The next row's capture counts its samples from 0 again and `captured` starts empty, so a
        // block left over from this row would fail the position check in collect().
        while (m_queue->receive_for(0ms)) { }
    }
}

}
}
