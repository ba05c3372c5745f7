// The audio test and the live level probe on the fake backend, with a device that plays in
// real time.

#include <gtest/gtest.h>

#include "audio/probe.h"
#include "fakes/fake_audio_backend.h"
#include "fakes/fake_shell.h"

namespace mervalo::audio {
namespace {

using namespace std::chrono_literals;
using test::FakeAudioBackend;

// `test` and `probe` are the lengths expected for the same request. The two differ in their
// default, 3 s against 10 s, and in their upper limit, 60 s against 15 s; both raise zero to one
// second.
struct DurationCase {
    std::string_view why;
    std::optional<std::uint64_t> seconds;
    std::chrono::seconds test;
    std::chrono::seconds probe;
};

constexpr DurationCase kDurations[] = {
    { "nothing asked", std::nullopt, 3s, 10s },
    { "zero counts as one", 0, 1s, 1s },
    { "a minute is a minute for the test, the probe stops at 15", 60, 60s, 15s },
    { "an absurd length is clamped instead of overflowing the clock", std::numeric_limits<std::uint64_t>::max(), 60s, 15s },
};

TEST(LevelCheckTest, CapturesForTheLengthAskedWithinItsLimits)
{
    for (auto const& row : kDurations) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(audio_test_duration(row.seconds), row.test);
        EXPECT_EQ(audio_probe_duration(row.seconds), row.probe);
    }
}

// A microphone that delivers a steady level in real time, 20 ms per buffer.
class PlayingMicrophone {
public:
    // The thread starts at construction and shares ownership of the backend. It polls for the
    // stream because the capture opens it only later, and it sends nothing before that or after
    // the stream is released.
    PlayingMicrophone(std::shared_ptr<FakeAudioBackend> backend, float amplitude)
        : m_thread([backend = std::move(backend), amplitude](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(20ms);
                auto stream = backend->latest("Built-in");
                if (!stream || stream->released())
                    continue;
                // 960 samples are 20 ms at 48 kHz mono. Sleeping between buffers makes the real
                // pace slightly slower than that.
                stream->deliver(std::vector<float>(960, amplitude), std::chrono::steady_clock::now());
            }
        })
    {
    }

private:
    // Its destructor requests a stop and joins, so the thread ends with the test body, after at
    // most about one more buffer.
    std::jthread m_thread;
};

class ProbeTest : public ::testing::Test {
protected:
    ProbeTest() { m_backend->set_inputs({ "Built-in" }, "Built-in"); }

    std::shared_ptr<FakeAudioBackend> m_backend { std::make_shared<FakeAudioBackend>() };
    CaptureServices m_services { m_backend };
    test::FakeShell m_shell;
};

TEST_F(ProbeTest, TheAudioTestAnswersTheLoudestLevel)
{
    PlayingMicrophone microphone(m_backend, 0.25f);

    auto const peak = test_audio_channel_task(m_services, { CaptureChannel::Microphone, std::nullopt, 1 });

    ASSERT_TRUE(peak) << debug_string(peak.error());
    // Exact equality works because a constant 0.25 is representable and stays unchanged when
    // samples are averaged.
    EXPECT_EQ(*peak, 0.25f);
}

TEST_F(ProbeTest, TheProbeReportsTenTimesASecond)
{
    PlayingMicrophone microphone(m_backend, 0.25f);

    auto const peak = probe_audio_channel_task(m_services, m_shell, { CaptureChannel::Microphone, std::nullopt, 1 }, std::nullopt);

    ASSERT_TRUE(peak) << debug_string(peak.error());
    EXPECT_EQ(*peak, 0.25f);
    auto const events = m_shell.emitted();
    // About ten reports; a loaded machine may lose one or two.
    EXPECT_GE(events.size(), 7u);
    // One second at ten reports a second gives the upper limit.
    EXPECT_LE(events.size(), 10u);
    for (auto const& event : events) {
        EXPECT_EQ(event.event, kAudioProbeLevelEvent);
        EXPECT_EQ(event.payload.at("channel"), "microphone");
    }
    EXPECT_EQ(events.back().payload.at("level").dump(), "0.25") << "levels go out in their shortest form";
}

TEST_F(ProbeTest, TheProbeEndsAtTheFirstReportAboveTheThreshold)
{
    PlayingMicrophone microphone(m_backend, 0.5f);

    auto const before = std::chrono::steady_clock::now();
    auto const peak = probe_audio_channel_task(m_services, m_shell, { CaptureChannel::Microphone, std::nullopt, 15 }, 0.05f);

    ASSERT_TRUE(peak) << debug_string(peak.error());
    EXPECT_GT(*peak, 0.05f);
    // The steady 0.5 already exceeds 0.05 at the first report, so exactly one goes out. Finishing
    // in under 10 s of the 15 s asked shows that the threshold ended the probe, not its length.
    EXPECT_EQ(m_shell.emitted().size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

TEST_F(ProbeTest, AFailedStartIsTheAnswerAndEmitsNothing)
{
    // Replaces the access check with a refusal. No microphone plays here, since the start must
    // fail before any level is reported.
    m_services.microphone_access = [] { return MicrophoneAccess::Denied; };

    auto const peak = probe_audio_channel_task(m_services, m_shell, { CaptureChannel::Microphone, std::nullopt, 1 }, std::nullopt);

    ASSERT_FALSE(peak);
    EXPECT_EQ(peak.error(), AppError::microphone_denied());
    EXPECT_TRUE(m_shell.emitted().empty());
}

}
}
