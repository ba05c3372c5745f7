// A whole recording on a real PulseAudio daemon (scripts/services/pulseaudio.sh): tones played
// into the speakers and the microphone while it records come back out of the session's sealed
// chunks, each on its channel and both in the meeting's WAV, for the recorded length.

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/linux/pulse_audio_backend.h"
#include "recorder/recorded_session.h"
#include "recorder/recorder_fixture.h"
#include "recorder/stop.h"
#include "support/played_tone.h"
#include "support/tone.h"

namespace mervalo::recorder {
namespace {

using namespace std::chrono_literals;

constexpr int kRecordedSeconds = 20;
constexpr std::size_t kRate = 16'000;
constexpr int kSpeakerTone = 440;
constexpr int kMicrophoneTone = 1000;
// Played by neither: the mix must not hold it.
constexpr int kAbsentTone = 700;

class PulseRecordingTest : public ::testing::Test, protected test::RecorderOnPulse {
protected:
    void SetUp() override
    {
        if (std::getenv("MERVALO_TEST_PULSE") == nullptr)
            GTEST_SKIP() << "no test audio server (scripts/services/pulseaudio.sh starts one)";
    }
};

TEST_F(PulseRecordingTest, TonesPlayedWhileRecordingComeBackOutOfTheChunks)
{
    // The tones play from before the start to after the stop.
    test::PlayedTone speakers(tones, "mervalo_speakers", kSpeakerTone, kRecordedSeconds + 15);
    test::PlayedTone voice(tones, "mervalo_mic_feed", kMicrophoneTone, kRecordedSeconds + 15);
    std::this_thread::sleep_for(1s);
    auto const started = std::chrono::steady_clock::now();
    // Named, not the default: other tests switch the default microphone meanwhile.
    auto const session = start_recording_task(recorder, gate, StartRequest { .source = "manual", .microphone_device_id = "mervalo_mic" });
    ASSERT_TRUE(session) << debug_string(session.error());
    std::this_thread::sleep_for(std::chrono::seconds(kRecordedSeconds));
    auto const summary = stop_and_finalize(recorder);
    std::chrono::duration<double> const ran_for = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(summary) << debug_string(summary.error());
    EXPECT_GE(summary->duration_seconds, std::uint64_t { kRecordedSeconds });

    auto const recorded = test::read_recorded_session(recorder, *session);
    EXPECT_EQ(recorded.chunk_count, summary->chunk_count);
    EXPECT_NEAR(test::median_frequency(recorded.tracks.at("microphone")), kMicrophoneTone, 10.0);
    EXPECT_NEAR(test::median_frequency(recorded.tracks.at("system")), kSpeakerTone, 10.0);

    auto const& mixed = recorded.mix;
    double const seconds = static_cast<double>(mixed.size()) / kRate;
    EXPECT_NEAR(seconds, static_cast<double>(summary->duration_seconds), 2.0);
    EXPECT_LE(seconds, ran_for.count() + 1.0);

    // Second by second, leaving out the first and the last, the mix holds both tones and nothing
    // at a frequency that nobody played. On a loaded machine paplay itself can fall behind for a
    // moment, so a few seconds may miss a tone.
    int windows = 0;
    int holding_both = 0;
    for (std::size_t at = kRate; at + 2 * kRate <= mixed.size(); at += kRate) {
        auto const window = std::span(mixed).subspan(at, kRate);
        ++windows;
        if (test::energy_share_at(window, kSpeakerTone) > 0.1 && test::energy_share_at(window, kMicrophoneTone) > 0.1
            && test::energy_share_at(window, kAbsentTone) < 0.02)
            ++holding_both;
    }
    EXPECT_GE(windows, kRecordedSeconds - 3);
    EXPECT_GE(holding_both, windows * 8 / 10) << "of " << windows << " seconds";
}

}
}
