// Starting a capture: what each opening failure answers, the time limits of the open and of the
// first buffer, and the system-audio loop, on the fake backend.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "audio/capture.h"
#include "capture/stepped_clock.h"
#include "fakes/fake_audio_backend.h"

namespace mervalo::audio {
namespace {

using namespace std::chrono_literals;
using test::FakeAudioBackend;
using Instant = platform::Clock::Instant;

constexpr Instant kStart { std::chrono::hours(1) };

CaptureConfig config_for(CaptureChannel channel, std::optional<std::string> device = std::nullopt)
{
    return { std::move(device), std::nullopt, channel, channel };
}

// Waits until every thread that used the backend let go of it, so none outlives the test.
void wait_for_threads_to_leave(std::shared_ptr<FakeAudioBackend> const& backend)
{
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    while (backend.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(backend.use_count(), 1);
}

struct OpeningFailureCase {
    std::string_view why;
    CaptureChannel channel;
    MicrophoneAccess access;
    std::function<void(FakeAudioBackend&)> setup;
    AppError expected;
};

OpeningFailureCase const kOpeningFailures[] = {
    { "the microphone permission is refused", CaptureChannel::Microphone, MicrophoneAccess::Denied, {}, AppError::microphone_denied() },
    { "nobody answered the permission prompt", CaptureChannel::Microphone, MicrophoneAccess::Unanswered, {},
        AppError::audio_unavailable("microphone_prompt_unanswered") },
    { "there is no input device at all", CaptureChannel::Microphone, MicrophoneAccess::Granted,
        [](FakeAudioBackend& backend) { backend.set_inputs({}, std::nullopt); }, AppError::microphone_denied() },
    { "the default input cannot be opened", CaptureChannel::Microphone, MicrophoneAccess::Granted,
        [](FakeAudioBackend& backend) { backend.fail_opens("Built-in", AppError::audio_unavailable("play: busy")); },
        AppError::audio_unavailable("play: busy") },
    { "the system has no output to listen to", CaptureChannel::System, MicrophoneAccess::Denied,
        [](FakeAudioBackend& backend) { backend.fail_opens(std::string(FakeAudioBackend::kSystemDevice), AppError::no_output_device()); },
        AppError::no_output_device() },
};

class OpeningFailureTest : public ::testing::TestWithParam<OpeningFailureCase> { };

TEST_P(OpeningFailureTest, AnswersTheOpeningError)
{
    auto const& row = GetParam();
    SCOPED_TRACE(row.why);
    auto backend = std::make_shared<FakeAudioBackend>();
    backend->set_inputs({ "Built-in" }, "Built-in");
    if (row.setup)
        row.setup(*backend);
    auto handle = start_capture(config_for(row.channel), std::make_shared<AudioQueue>(),
        { backend, std::make_shared<RealCaptureClock>(), [&] { return row.access; } });

    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error(), row.expected);
    if (row.access != MicrophoneAccess::Granted && row.channel == CaptureChannel::Microphone) {
        EXPECT_TRUE(backend->opened().empty()) << "no device is opened without the permission";
    }
    wait_for_threads_to_leave(backend);
}

INSTANTIATE_TEST_SUITE_P(Rows, OpeningFailureTest, ::testing::ValuesIn(kOpeningFailures),
    [](auto const& info) { return "row" + std::to_string(info.index); });

TEST(StartCaptureTest, AnOpenThatHangsFailsAfterSevenSecondsWithABoundedJoin)
{
    auto backend = std::make_shared<FakeAudioBackend>();
    backend->set_inputs({ "Built-in" }, "Built-in");
    backend->hang_opens(true);

    auto const before = std::chrono::steady_clock::now();
    auto handle = start_capture(config_for(CaptureChannel::Microphone), std::make_shared<AudioQueue>(), { backend });
    auto const took = std::chrono::steady_clock::now() - before;

    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error(), AppError::audio_unavailable("device open timed out"));
    EXPECT_GE(took, 7s);
    // Seven seconds of open, at most two of join, and slack for a loaded machine.
    EXPECT_LT(took, 15s);
    backend->hang_opens(false);
    wait_for_threads_to_leave(backend);
}

struct FirstBufferCase {
    std::string_view why;
    CaptureChannel channel;
    // What happens to the opened stream, given the backend.
    std::function<void(FakeAudioBackend&)> after_open;
    std::string_view expected_text;
};

FirstBufferCase const kFirstBufferFailures[] = {
    { "a microphone that never delivers", CaptureChannel::Microphone, {}, "microphone_no_pcm_callbacks" },
    { "a system stream that never delivers", CaptureChannel::System, {}, "system_audio_no_pcm_callbacks" },
    { "a microphone stream that goes away before its first buffer", CaptureChannel::Microphone,
        [](FakeAudioBackend& backend) { backend.latest("Built-in")->disconnect(); }, "microphone_no_pcm_callbacks_disconnected" },
};

class FirstBufferTest : public ::testing::TestWithParam<FirstBufferCase> { };

TEST_P(FirstBufferTest, GivesUpFiveSecondsAfterTheOpen)
{
    auto const& row = GetParam();
    SCOPED_TRACE(row.why);
    auto backend = std::make_shared<FakeAudioBackend>();
    backend->set_inputs({ "Built-in" }, "Built-in");
    auto clock = std::make_shared<test::SteppedCaptureClock>(kStart);
    clock->hold_at(kStart + 60s);
    bool acted = false;
    clock->on_tick([&](Instant) {
        if (row.after_open && !std::exchange(acted, true))
            row.after_open(*backend);
    });

    auto handle = start_capture(config_for(row.channel), std::make_shared<AudioQueue>(), { backend, clock });

    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error(), AppError::audio_unavailable(std::string(row.expected_text)));
    if (!row.after_open) {
        EXPECT_GE(clock->now() - kStart, 5s);
        EXPECT_LT(clock->now() - kStart, 5s + 100ms);
    }
    wait_for_threads_to_leave(backend);
}

INSTANTIATE_TEST_SUITE_P(Rows, FirstBufferTest, ::testing::ValuesIn(kFirstBufferFailures),
    [](auto const& info) { return "row" + std::to_string(info.index); });

TEST(StartCaptureTest, AskingForOneProcessMarksTheSystemCaptureAsFallenBack)
{
    auto backend = std::make_shared<FakeAudioBackend>();
    auto clock = std::make_shared<test::SteppedCaptureClock>(kStart);
    clock->hold_at(kStart + 10s);
    clock->on_tick([&](Instant now) {
        if (auto stream = backend->latest(std::string(FakeAudioBackend::kSystemDevice)))
            stream->deliver(std::vector<float>(960, 0.0f), now);
    });
    auto config = config_for(CaptureChannel::System);
    config.loopback_process_id = 4242;

    auto handle = start_capture(config, std::make_shared<AudioQueue>(), { backend, clock });

    ASSERT_TRUE(handle) << debug_string(handle.error());
    EXPECT_TRUE(handle->meter().system_fell_back.load());
    EXPECT_TRUE(handle->join(5s));
}

// The system-audio stream of the fake, with a stepped clock and a tick that plays a 48 kHz
// stereo tone into it, 20 ms per buffer, while the test's `playing` says so.
class SystemCaptureTest : public ::testing::Test {
protected:
    SystemCaptureTest()
    {
        m_clock->on_tick([this](Instant now) {
            auto stream = m_backend->latest(std::string(FakeAudioBackend::kSystemDevice));
            if (!stream)
                return;
            if (m_after_tone && now - kStart >= m_after_tone->first) {
                m_after_tone->second(*stream);
                return;
            }
            while (m_next_buffer + 20ms <= now && (!m_after_tone || now - kStart <= m_tone_length)) {
                m_next_buffer += 20ms;
                stream->deliver(stereo_tone(), m_next_buffer);
            }
        });
    }

    std::vector<float> stereo_tone()
    {
        std::vector<float> samples;
        for (int i = 0; i < 960; ++i, ++m_frame) {
            float const value = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(m_frame) / 48000.0));
            samples.push_back(value);
            samples.push_back(value);
        }
        return samples;
    }

    Result<CaptureHandle> start() { return start_capture(config_for(CaptureChannel::System), m_queue, { m_backend, m_clock }); }

    std::shared_ptr<FakeAudioBackend> m_backend { std::make_shared<FakeAudioBackend>() };
    AudioSender m_queue { std::make_shared<AudioQueue>() };
    std::shared_ptr<test::SteppedCaptureClock> m_clock { std::make_shared<test::SteppedCaptureClock>(kStart) };
    // When set: the tone plays this long, then at the given time the action runs on each tick.
    std::chrono::milliseconds m_tone_length { 0 };
    std::optional<std::pair<std::chrono::milliseconds, std::function<void(test::FakeDeviceStream&)>>> m_after_tone;

private:
    std::uint64_t m_frame { 0 };
    Instant m_next_buffer { kStart };
};

TEST_F(SystemCaptureTest, ConvertsTheMonitorFillsItsSilenceAndEndsWhenTheStreamGoes)
{
    // One second of tone, half a second of nothing, then the stream goes away.
    m_tone_length = 1s;
    m_after_tone.emplace(1500ms, [](test::FakeDeviceStream& stream) { stream.disconnect(); });
    m_clock->hold_at(kStart + 30s);

    auto handle = start();
    ASSERT_TRUE(handle) << debug_string(handle.error());
    // The stream going away ends the capture without a stop.
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    while (handle->meter().live.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(handle->meter().live.load());
    EXPECT_TRUE(handle->join(5s));

    std::uint64_t position = 0;
    std::uint64_t tone_samples = 0;
    std::uint64_t silence_samples = 0;
    float peak = 0.0f;
    while (auto block = m_queue->try_receive()) {
        ASSERT_EQ(block->start_sample, position);
        ASSERT_EQ(block->channel, CaptureChannel::System);
        position += block->samples.size();
        if (block->level > 0.0f) {
            tone_samples += block->samples.size();
            peak = std::max(peak, block->level);
        } else {
            silence_samples += block->samples.size();
        }
    }
    EXPECT_EQ(tone_samples, 16000u);
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // The half second of quiet before the stream went, give or take the last wait.
    EXPECT_NEAR(static_cast<double>(silence_samples), 0.5 * kSampleRate, 0.07 * kSampleRate);
    EXPECT_EQ(handle->meter().real_samples.load(), 50u * 1920u) << "values, both channels";
    EXPECT_EQ(handle->meter().synthetic_samples.load(), silence_samples);
}

TEST_F(SystemCaptureTest, APausedCaptureSendsNothing)
{
    m_clock->hold_at(kStart + 200ms);
    auto handle = start();
    ASSERT_TRUE(handle) << debug_string(handle.error());
    m_clock->wait_held();
    handle->set_paused(true);
    // Time stands still at the hold: give the thread a moment to see the pause.
    std::this_thread::sleep_for(50ms);
    while (m_queue->try_receive()) { }
    m_clock->hold_at(kStart + 10s);
    m_clock->wait_held();

    EXPECT_FALSE(m_queue->try_receive()) << "ten seconds of paused sound are dropped";
    EXPECT_TRUE(handle->join(5s));
}

}
}
