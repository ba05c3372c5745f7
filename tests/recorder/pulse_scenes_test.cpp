// Recordings on a PulseAudio daemon of the test's own while the audio server changes under
// them, as it does on a user's computer: the user switches the default output and the old one
// goes away, the server restarts, and a sound reaches the microphone and the speakers at one
// instant. Each row plays its scene during a recording and checks the channels and the mix read
// back from the session's chunks, placed on the timeline by when the scene did what.

#include <cstdlib>
#include <functional>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/linux/pulse_audio_backend.h"
#include "recorder/recorded_session.h"
#include "recorder/recorder_fixture.h"
#include "recorder/snapshot.h"
#include "recorder/stop.h"
#include "support/played_tone.h"
#include "support/private_pulse_daemon.h"
#include "support/tone.h"

namespace mervalo::recorder {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

constexpr double kRate = 16'000.0;
constexpr int kSpeakersTone = 440;
constexpr int kHeadphonesTone = 660;
constexpr int kMicrophoneTone = 1000;
// Both channels and the mix must agree on when a sound was heard to this much.
constexpr auto kAlignment = 20ms;

// Two outputs and a microphone of its own; "SpeakersEcho" hears exactly what the speakers play.
constexpr char const* kSpeakersModule = "sink_name=speakers sink_properties=device.description=Speakers rate=48000 channels=2";
std::string const kModules = fmt::format(R"(load-module module-null-sink {}
load-module module-null-sink sink_name=headphones sink_properties=device.description=Headphones rate=48000 channels=2
load-module module-null-sink sink_name=mic_feed sink_properties=device.description=MicFeed rate=48000 channels=1
load-module module-remap-source source_name=mic master=mic_feed.monitor source_properties=device.description=Mic
load-module module-remap-source source_name=speakers_echo master=speakers.monitor source_properties=device.description=SpeakersEcho
set-default-sink speakers
set-default-source mic
)",
    kSpeakersModule);

// What a scene can do while the recording runs, and what it saw meanwhile.
class Scene {
public:
    Scene(test::PrivatePulseDaemon& daemon, test::TempDir const& tones, Recorder& recorder, Instant started)
        : daemon(daemon)
        , m_tones(tones)
        , m_recorder(recorder)
        , m_started(started)
    {
    }

    // The old tone goes first: the new one holds the sink from its start.
    void play(std::string const& sink, int frequency)
    {
        m_playing.erase(sink);
        m_playing[sink] = std::make_unique<test::PlayedTone>(m_tones, sink, frequency, 15);
    }
    void stop_playing(std::string const& sink) { m_playing.erase(sink); }
    void stop_all_playing() { m_playing.clear(); }
    [[nodiscard]] std::string file(std::string const& name) const { return (m_tones / name).string(); }

    // Lets the recording run, reading its snapshot as the interface does.
    void wait(std::chrono::milliseconds duration)
    {
        auto const until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            last_snapshot = build_recording_snapshot(m_recorder);
            saw_recovering = saw_recovering || last_snapshot.audio_device_recovering;
            std::this_thread::sleep_for(100ms);
        }
    }

    // Remembers when something happened, as a sample position of the recording.
    void mark(std::string const& what) { marks[what] = at(std::chrono::steady_clock::now()); }
    [[nodiscard]] std::size_t at(Instant instant) const
    {
        return static_cast<std::size_t>(std::chrono::duration<double>(instant - m_started).count() * kRate);
    }

    test::PrivatePulseDaemon& daemon;
    std::map<std::string, std::size_t> marks;
    RecordingSnapshot last_snapshot;
    bool saw_recovering { false };

private:
    test::TempDir const& m_tones;
    Recorder& m_recorder;
    Instant m_started;
    std::map<std::string, std::unique_ptr<test::PlayedTone>> m_playing;
};

// The part of a track between two positions, shortened to what was recorded.
std::span<float const> stretch(std::vector<float> const& track, std::size_t from, std::size_t to)
{
    to = std::min(to, track.size());
    from = std::min(from, to);
    return std::span(track).subspan(from, to - from);
}

constexpr std::size_t kHalfSecond = 8'000;

// The share of the part's half seconds that hold mostly the tone. On a loaded machine a tone
// player can fall behind for a moment, so a few of them may not.
double share_of_windows_holding(std::span<float const> part, int frequency)
{
    int windows = 0;
    int holding = 0;
    for (std::size_t at = 0; at + kHalfSecond <= part.size(); at += kHalfSecond, ++windows)
        holding += test::energy_share_at(part.subspan(at, kHalfSecond), frequency) > 0.5 ? 1 : 0;
    return windows == 0 ? 0.0 : static_cast<double>(holding) / windows;
}

// The first sample as loud as a click, or none.
std::optional<std::size_t> first_loud_sample(std::vector<float> const& samples)
{
    auto const loud = std::ranges::find_if(samples, [](float value) { return std::fabs(value) > 0.25f; });
    if (loud == samples.end())
        return std::nullopt;
    return static_cast<std::size_t>(loud - samples.begin());
}

struct SceneRow {
    std::string_view name;
    std::string microphone;
    std::function<void(Scene&)> play;
    std::function<void(Scene const&, test::RecordedSession const&)> check;
};

void PrintTo(SceneRow const& row, std::ostream* out)
{
    *out << row.name;
}

SceneRow const kScenes[] = {
    { "the user switches to headphones, then the speakers go away", "mic",
        [](Scene& scene) {
            scene.play("speakers", kSpeakersTone);
            scene.play("headphones", kHeadphonesTone);
            scene.play("mic_feed", kMicrophoneTone);
            scene.wait(3s);
            // Stopped first, so that the server does not move it along to the new default output.
            scene.stop_playing("speakers");
            scene.mark("switch");
            ASSERT_TRUE(test::run_program({ "pactl", "set-default-sink", "headphones" }));
            scene.wait(4s);
            scene.mark("unload");
            ASSERT_TRUE(scene.daemon.unload_module_with(kSpeakersModule));
            scene.wait(3s);
        },
        [](Scene const& scene, test::RecordedSession const& recorded) {
            auto const& system = recorded.tracks.at("system");
            auto const before = stretch(system, scene.marks.at("switch") - 3 * kHalfSecond, scene.marks.at("switch") - kHalfSecond / 2);
            // A test output that nobody listened to may take a moment to send its sound.
            auto const switched = stretch(system, scene.marks.at("switch") + 5 * kHalfSecond, scene.marks.at("unload") - kHalfSecond / 2);
            auto const after_unload = stretch(system, scene.marks.at("unload") + kHalfSecond, system.size() - kHalfSecond);
            EXPECT_GE(share_of_windows_holding(before, kSpeakersTone), 0.7);
            EXPECT_GE(share_of_windows_holding(switched, kHeadphonesTone), 0.7) << "the capture follows the new default output";
            EXPECT_GE(share_of_windows_holding(after_unload, kHeadphonesTone), 0.7) << "and stays on it when the old one goes";
            for (auto const part : { before, switched, after_unload })
                EXPECT_LT(test::energy_share_at(part, kMicrophoneTone), 0.02) << "the system channel never records the microphone";
            EXPECT_TRUE(scene.last_snapshot.audio_device_changed);
            EXPECT_FALSE(scene.last_snapshot.audio_device_recovering);
        } },
    { "the audio server restarts mid-recording", "mic",
        [](Scene& scene) {
            scene.play("speakers", kSpeakersTone);
            scene.play("mic_feed", kMicrophoneTone);
            scene.wait(3s);
            scene.mark("down");
            scene.stop_all_playing();
            scene.daemon.stop();
            scene.wait(1500ms);
            scene.mark("up");
            ASSERT_TRUE(scene.daemon.start());
            scene.play("speakers", kSpeakersTone);
            scene.play("mic_feed", kMicrophoneTone);
            scene.wait(5s);
        },
        [](Scene const& scene, test::RecordedSession const& recorded) {
            EXPECT_TRUE(scene.saw_recovering) << "the snapshot told of the gap";
            EXPECT_FALSE(scene.last_snapshot.audio_device_recovering);
            auto const& system = recorded.tracks.at("system");
            auto const gap = stretch(system, scene.marks.at("down") + kHalfSecond / 2, scene.marks.at("up") - kHalfSecond / 2);
            EXPECT_LT(test::rms(gap), 0.01) << "the gap is silence at its place on the timeline";
            auto const resumed = stretch(system, system.size() - 5 * kHalfSecond, system.size() - kHalfSecond);
            EXPECT_GE(share_of_windows_holding(resumed, kSpeakersTone), 0.7) << "system capture resumes";
            auto const& microphone = recorded.tracks.at("microphone");
            auto const heard = stretch(microphone, microphone.size() - 5 * kHalfSecond, microphone.size() - kHalfSecond);
            EXPECT_GE(share_of_windows_holding(heard, kMicrophoneTone), 0.7) << "so does the microphone";
        } },
    { "a click reaches the microphone and the speakers at one instant", "speakers_echo",
        [](Scene& scene) {
            scene.wait(1500ms);
            auto const click = scene.file("click.wav");
            ASSERT_TRUE(test::run_program({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", click, "synth", "0.01", "sine", "2000", "vol", "0.9",
                "pad", "0.5", "0.5" }));
            ASSERT_TRUE(test::run_program({ "paplay", "--device=speakers", click }));
            scene.wait(1s);
        },
        [](Scene const&, test::RecordedSession const& recorded) {
            auto const microphone = first_loud_sample(recorded.tracks.at("microphone"));
            auto const system = first_loud_sample(recorded.tracks.at("system"));
            auto const mixed = first_loud_sample(recorded.mix);
            ASSERT_TRUE(microphone && system && mixed);
            auto const apart = [](std::size_t a, std::size_t b) { return std::chrono::duration<double>((a > b ? a - b : b - a) / kRate); };
            EXPECT_LE(apart(*microphone, *system), kAlignment) << "microphone at " << *microphone << ", system at " << *system;
            EXPECT_LE(apart(*mixed, *system), kAlignment) << "mix at " << *mixed << ", system at " << *system;
        } },
};

class PulseSceneTest : public ::testing::TestWithParam<SceneRow>, protected test::RecorderOnPulse {
protected:
    void SetUp() override
    {
        if (std::getenv("MERVALO_TEST_PULSE") == nullptr)
            GTEST_SKIP() << "no test audio server (scripts/services/pulseaudio.sh starts one)";
        ASSERT_TRUE(daemon.start()) << "the test's own audio server did not start";
    }

    test::PrivatePulseDaemon daemon { tones, kModules };
};

TEST_P(PulseSceneTest, TheChannelsHoldWhatWasPlayedWhereItWasPlayed)
{
    auto const& row = GetParam();
    SCOPED_TRACE(row.name);
    auto const started = std::chrono::steady_clock::now();
    auto const session = start_recording_task(recorder, gate, StartRequest { .source = "manual", .microphone_device_id = row.microphone });
    ASSERT_TRUE(session) << debug_string(session.error());
    Scene scene(daemon, tones, recorder, started);
    row.play(scene);
    auto const summary = stop_and_finalize(recorder);
    scene.stop_all_playing();
    ASSERT_TRUE(summary) << debug_string(summary.error());

    auto const recorded = test::read_recorded_session(recorder, *session);
    ASSERT_TRUE(recorded.tracks.contains("microphone") && recorded.tracks.contains("system"));
    // Both channels begin at the start and end at the stop: their length is the recording's,
    // of which the summary counts the whole seconds.
    for (auto const& [channel, track] : recorded.tracks)
        EXPECT_NEAR(static_cast<double>(track.size()) / kRate, static_cast<double>(summary->duration_seconds) + 0.45, 0.75) << channel;
    row.check(scene, recorded);
}

INSTANTIATE_TEST_SUITE_P(Scenes, PulseSceneTest, ::testing::ValuesIn(kScenes), [](auto const& info) { return "scene" + std::to_string(info.index); });

}
}
