// Starting a capture: what each opening failure answers, the time limits of the open and of the
// first buffer, and the system-audio loop, on the fake backend.

#include <algorithm>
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

// Well after the clock's zero, so that a test can name an earlier instant, such as a timeline that
// starts 1270 ms before it.
constexpr Instant kStart { std::chrono::hours(1) };

CaptureConfig config_for(CaptureChannel channel, std::optional<std::string> device = std::nullopt)
{
    return { std::move(device), std::nullopt, channel, channel };
}

// Waits until every thread that used the backend let go of it, so none outlives the test.
void wait_for_threads_to_leave(std::shared_ptr<FakeAudioBackend> const& backend)
{
    // Measured in real time, also in tests whose capture runs on a stepped clock.
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    while (backend.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // One reference is the caller's own. A test that kept another copy, for instance in a lambda,
    // would wait the full ten seconds and fail here.
    EXPECT_EQ(backend.use_count(), 1);
}

struct OpeningFailureCase {
    std::string_view why;
    CaptureChannel channel;
    // What the permission callback answers. The system row uses Denied and still expects the
    // output error, so asking for the microphone permission on that channel would be noticed.
    MicrophoneAccess access;
    // Runs after the fake was given its single "Built-in" input and may override it; empty leaves
    // that device working.
    std::function<void(FakeAudioBackend&)> setup;
    AppError expected;
};

// Having no input device at all gives the same error as a refused permission, even though access
// was granted. An error from the open itself comes through unchanged.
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
    // Set before the row's own setup, which would otherwise be overwritten, as in the row that
    // removes every input.
    backend->set_inputs({ "Built-in" }, "Built-in");
    if (row.setup)
        row.setup(*backend);
    auto handle = start_capture(config_for(row.channel), std::make_shared<AudioQueue>(),
        { backend, std::make_shared<RealCaptureClock>(), [&] { return row.access; } });

    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error(), row.expected);
    // Limited to the microphone channel: the system row also has no permission, but there the open
    // is meant to be tried.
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
    // No clock is passed, so the seven seconds really pass and can be measured from outside with
    // steady_clock.
    auto handle = start_capture(config_for(CaptureChannel::Microphone), std::make_shared<AudioQueue>(), { backend });
    auto const took = std::chrono::steady_clock::now() - before;

    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error(), AppError::audio_unavailable("device open timed out"));
    EXPECT_GE(took, 7s);
    // Seven seconds of open, at most two of join, and slack for a loaded machine.
    EXPECT_LT(took, 15s);
    // Lets the stuck open return. Its thread would otherwise keep a reference to the backend and
    // the wait below would run out.
    backend->hang_opens(false);
    wait_for_threads_to_leave(backend);
}

struct FirstBufferCase {
    std::string_view why;
    CaptureChannel channel;
    // What happens to the opened stream, given the backend.
    std::function<void(FakeAudioBackend&)> after_open;
    // The detail inside audio_unavailable(), which tells a stream that stayed silent from one that
    // was lost.
    std::string_view expected_text;
};

FirstBufferCase const kFirstBufferFailures[] = {
    { "a microphone that never delivers", CaptureChannel::Microphone, {}, "microphone_no_pcm_callbacks" },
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
    // Far beyond the five-second limit. At the hold time no longer advances, so a hold before the
    // limit would keep it from ever being reached.
    clock->hold_at(kStart + 60s);
    bool acted = false;
    // The tick runs on the capture thread after every step of the clock, and `acted` limits the
    // row's action to the first one. It captures the backend by reference: a copy would keep the
    // use count above one at the end.
    clock->on_tick([&](Instant) {
        if (row.after_open && !std::exchange(acted, true))
            row.after_open(*backend);
    });

    auto handle = start_capture(config_for(row.channel), std::make_shared<AudioQueue>(), { backend, clock });

    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error(), AppError::audio_unavailable(std::string(row.expected_text)));
    // Only the silent stream has to use up the whole limit. A disconnected one may be given up
    // sooner, so its time is not checked.
    if (!row.after_open) {
        EXPECT_GE(clock->now() - kStart, 5s);
        // The clock moves by whole waits, so the limit can be overstepped by part of the last one.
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
    // Each step delivers 960 zeros, which is 480 stereo frames or 10 ms at 48 kHz. Silent buffers
    // are enough for the start to succeed, since what it waits for is a buffer and not a sound.
    // Until the stream is open there is nothing to deliver to.
    clock->on_tick([&](Instant now) {
        if (auto stream = backend->latest(std::string(FakeAudioBackend::kSystemDevice)))
            stream->deliver(std::vector<float>(960, 0.0f), now);
    });
    auto config = config_for(CaptureChannel::System);
    // The capture still opens the whole system's sound, and the meter is where the caller learns
    // that the single process was not isolated.
    config.loopback_process_id = 4242;

    auto handle = start_capture(config, std::make_shared<AudioQueue>(), { backend, clock });

    ASSERT_TRUE(handle) << debug_string(handle.error());
    EXPECT_TRUE(handle->meter().system_fell_back.load());
    EXPECT_TRUE(handle->join(5s));
}

// The fake's streams with a stepped clock and a tick that plays a tone into the latest stream
// of the capture's device, 20 ms per buffer (48 kHz stereo for the system sound, mono for the
// microphone), for as long as `m_tone_length`; `m_event` runs once when its time comes.
class CaptureTimelineTest : public ::testing::Test {
protected:
    CaptureTimelineTest()
    {
        m_backend->set_inputs({ "Built-in" }, "Built-in");
        m_clock->on_tick([this](Instant now) {
            // The event comes before the stream is looked up, so this tick's buffers already meet
            // its effect. The exchange empties `m_event` before the action runs, which is what
            // makes it happen once.
            if (m_event && now - kStart >= m_event->first)
                std::exchange(m_event, std::nullopt)->second(*m_backend);
            auto stream = m_backend->latest(m_device);
            if (!stream)
                return;
            // One step of the clock may span several buffers, and each gets its own due time: a
            // step from 0 to 50 ms delivers those of 20 and 40 ms and leaves 10 ms for the next
            // tick.
            while (m_next_buffer + 20ms <= now) {
                m_next_buffer += 20ms;
                // The due time moves on after the tone has ended, but nothing is delivered. The
                // limit is inclusive: with a length of 1 s the buffers of 20 ms to 1000 ms are
                // sent, 50 in all.
                if (m_next_buffer - kStart <= m_tone_length)
                    stream->deliver(tone_buffer(stream->format().channels), m_next_buffer);
            }
        });
    }

    // `m_frame` runs on from call to call, so the sine continues without a jump where two buffers
    // meet.
    std::vector<float> tone_buffer(std::uint16_t channels)
    {
        std::vector<float> samples;
        for (int i = 0; i < 960; ++i, ++m_frame) {
            float const value = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(m_frame) / 48000.0));
            // Repeats the value once per channel, giving interleaved frames: 960 values for mono,
            // 1920 for stereo.
            samples.insert(samples.end(), channels, value);
        }
        return samples;
    }

    Result<CaptureHandle> start(CaptureChannel channel, std::optional<Instant> timeline_start = std::nullopt)
    {
        // Set before the capture starts, because the tick reads it on the capture thread without a
        // lock.
        m_device = channel == CaptureChannel::System ? std::string(FakeAudioBackend::kSystemDevice) : "Built-in";
        auto config = config_for(channel);
        config.timeline_start = timeline_start;
        return start_capture(config, m_queue, { m_backend, m_clock });
    }

    // Every block sent, checked to lie end to end.
    struct Received {
        std::uint64_t tone_samples { 0 };
        std::uint64_t silence_samples { 0 };
        // The start of the first block with any level, so it is exact only if the capture begins a
        // new block where the sound begins.
        std::optional<std::uint64_t> first_tone_at;
        float peak { 0.0f };
    };
    // Takes what is queued and does not wait, so it belongs after join(), when no more blocks can
    // follow.
    Received receive_all()
    {
        Received received;
        std::uint64_t position = 0;
        while (auto block = m_queue->try_receive()) {
            EXPECT_EQ(block->start_sample, position);
            position += block->samples.size();
            // A block counts as a whole: any level above zero makes all its samples tone.
            if (block->level > 0.0f) {
                if (!received.first_tone_at)
                    received.first_tone_at = block->start_sample;
                received.tone_samples += block->samples.size();
                received.peak = std::max(received.peak, block->level);
            } else {
                received.silence_samples += block->samples.size();
            }
        }
        return received;
    }

    std::shared_ptr<FakeAudioBackend> m_backend { std::make_shared<FakeAudioBackend>() };
    AudioSender m_queue { std::make_shared<AudioQueue>() };
    std::shared_ptr<test::SteppedCaptureClock> m_clock { std::make_shared<test::SteppedCaptureClock>(kStart) };
    std::chrono::milliseconds m_tone_length { std::chrono::hours(1) };
    // The delay after `kStart` and the action. Like `m_tone_length`, it has to be set before the
    // capture starts, since the capture thread reads it.
    std::optional<std::pair<std::chrono::milliseconds, std::function<void(FakeAudioBackend&)>>> m_event;

private:
    std::string m_device;
    std::uint64_t m_frame { 0 };
    Instant m_next_buffer { kStart };
};

TEST_F(CaptureTimelineTest, TheSystemSoundIsConvertedAndItsSilenceFilled)
{
    // One second of tone, then half a second of nothing.
    m_tone_length = 1s;
    m_clock->hold_at(kStart + 1500ms);

    auto handle = start(CaptureChannel::System);
    ASSERT_TRUE(handle) << debug_string(handle.error());
    m_clock->wait_held();
    EXPECT_TRUE(handle->join(5s));

    auto const received = receive_all();
    // Fifty buffers of 960 frames at 48 kHz become 320 samples each at 16 kHz. An exact count
    // shows that the conversion loses nothing at the seams or at the end.
    EXPECT_EQ(received.tone_samples, 16000u);
    EXPECT_NEAR(received.peak, 0.5f, 0.01f);
    // The half second of quiet, give or take the last wait.
    EXPECT_NEAR(static_cast<double>(received.silence_samples), 0.5 * kSampleRate, 0.07 * kSampleRate);
    // The meter counts what the device delivered, before conversion: 96,000 values for 16,000
    // samples sent.
    EXPECT_EQ(handle->meter().real_samples.load(), 50u * 1920u) << "values, both channels";
    EXPECT_EQ(handle->meter().synthetic_samples.load(), received.silence_samples);
}

struct LateStartCase {
    std::string_view why;
    CaptureChannel channel;
};

// WithParamInterface and not TestWithParam, because the fixture is already a gtest Test and must
// not inherit a second one.
class LateFirstAudioTest : public CaptureTimelineTest, public ::testing::WithParamInterface<LateStartCase> { };

// A recording started 1.27 s before the device's first audio: the channel's first sample is
// still the recording's start, and the audio lands where it was heard.
TEST_P(LateFirstAudioTest, LandsAtItsPlaceAfterTheTimelineStart)
{
    SCOPED_TRACE(GetParam().why);
    m_clock->hold_at(kStart + 1s);
    auto handle = start(GetParam().channel, kStart - 1270ms);
    ASSERT_TRUE(handle) << debug_string(handle.error());
    m_clock->wait_held();
    EXPECT_TRUE(handle->join(5s));

    auto const received = receive_all();
    ASSERT_TRUE(received.first_tone_at);
    // The first buffer is stamped 20 ms after `kStart` and holds 20 ms of sound, so it began at
    // `kStart` itself, 1.27 s into the timeline: sample 20,320, give or take one.
    EXPECT_NEAR(static_cast<double>(*received.first_tone_at), 1.27 * kSampleRate, 1.0);
}

// The first audio after the timeline's start is held back a moment to be placed, but the meter
// shows it at once: 100 ms of tone is less than is held.
TEST_P(LateFirstAudioTest, ShowsItsLevelWhileItIsHeldBack)
{
    SCOPED_TRACE(GetParam().why);
    m_clock->hold_at(kStart + 100ms);
    auto handle = start(GetParam().channel, kStart);
    ASSERT_TRUE(handle) << debug_string(handle.error());
    m_clock->wait_held();
    // The clock announces the hold before it runs the tick, and the capture thread still has to
    // take the buffers, so the level may appear a little after wait_held() returned.
    auto const deadline = std::chrono::steady_clock::now() + 5s;
    while (handle->meter().level_milli.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    EXPECT_NEAR(handle->meter().level(), 0.5f, 0.01f);
    EXPECT_FALSE(m_queue->try_receive()) << "the audio itself is still held back";
    EXPECT_TRUE(handle->join(5s));
}

LateStartCase const kLateStarts[] = {
    { "the microphone", CaptureChannel::Microphone },
    { "the system sound", CaptureChannel::System },
};

INSTANTIATE_TEST_SUITE_P(Rows, LateFirstAudioTest, ::testing::ValuesIn(kLateStarts), [](auto const& info) { return "row" + std::to_string(info.index); });

struct SystemReopenCase {
    std::string_view why;
    std::function<void(FakeAudioBackend&)> trouble;
    // How long the server refuses new streams after the trouble.
    std::chrono::milliseconds down { 0 };
};

SystemReopenCase const kSystemReopens[] = {
    { "the user switched the default output",
        [](FakeAudioBackend& backend) { backend.latest(std::string(FakeAudioBackend::kSystemDevice))->supersede(); } },
    { "the output went away", [](FakeAudioBackend& backend) { backend.latest(std::string(FakeAudioBackend::kSystemDevice))->break_stream(); } },
    { "the audio server restarted",
        [](FakeAudioBackend& backend) {
            // Opens are refused before the stream drops, so no reopen can succeed in between.
            backend.fail_opens(std::string(FakeAudioBackend::kSystemDevice), AppError::audio_unavailable("enumerate: Connection refused"));
            backend.latest(std::string(FakeAudioBackend::kSystemDevice))->disconnect();
        },
        2500ms },
};

class SystemReopenTest : public CaptureTimelineTest, public ::testing::WithParamInterface<SystemReopenCase> { };

// Trouble at 1 s: the capture reopens on the monitor of the current default output (after the
// server is back) and the timeline keeps wall-clock pace through the gap.
TEST_P(SystemReopenTest, ReopensAndKeepsTheTimeline)
{
    auto const& row = GetParam();
    SCOPED_TRACE(row.why);
    auto const system = std::string(FakeAudioBackend::kSystemDevice);
    m_event.emplace(1s, row.trouble);
    // Stops halfway through the outage, at 2.25 s for the restarted server, where the recovering
    // state can be inspected. Without an outage this is the moment of the trouble itself.
    m_clock->hold_at(kStart + 1s + row.down / 2);
    auto handle = start(CaptureChannel::System, kStart);
    ASSERT_TRUE(handle) << debug_string(handle.error());
    m_clock->wait_held();
    if (row.down > 0ms) {
        EXPECT_FALSE(handle->meter().live.load()) << "the snapshot says the capture is recovering";
        EXPECT_TRUE(handle->meter().device_changed.load());
        // New streams are accepted from here on, while the clock still stands; the retry happens
        // once the hold moves.
        m_backend->fail_opens(system, std::nullopt);
    }
    m_clock->hold_at(kStart + 5s);
    m_clock->wait_held();
    EXPECT_TRUE(handle->meter().live.load());
    EXPECT_TRUE(handle->meter().device_changed.load());
    EXPECT_TRUE(handle->join(5s));

    // One open for the start and one for the reopen; a capture that kept reopening a healthy
    // stream would show more.
    EXPECT_EQ(std::ranges::count(m_backend->opened(), system), 2);
    auto const received = receive_all();
    // Tone and filled silence together make 80,000 samples, within 1,600: the gap has to be
    // filled, not cut out.
    EXPECT_NEAR(static_cast<double>(received.tone_samples + received.silence_samples), 5.0 * kSampleRate, 0.1 * kSampleRate);
    // Of the four seconds after the trouble, the outage is taken off. This asks for more than
    // 64,000 samples of tone, or 24,000 after the restart, so silence alone cannot satisfy the
    // length check above.
    EXPECT_GT(received.tone_samples, (4.0 - std::chrono::duration<double>(row.down).count()) * kSampleRate);
}

INSTANTIATE_TEST_SUITE_P(Rows, SystemReopenTest, ::testing::ValuesIn(kSystemReopens), [](auto const& info) { return "row" + std::to_string(info.index); });

TEST_F(CaptureTimelineTest, APausedSystemCaptureSendsNothing)
{
    m_clock->hold_at(kStart + 200ms);
    auto handle = start(CaptureChannel::System);
    ASSERT_TRUE(handle) << debug_string(handle.error());
    m_clock->wait_held();
    handle->set_paused(true);
    // Time stands still at the hold: give the thread a moment to see the pause.
    std::this_thread::sleep_for(50ms);
    // Removes what was sent before the pause took hold, so that anything found later was sent
    // while paused. The hold moves only after this.
    while (m_queue->try_receive()) { }
    m_clock->hold_at(kStart + 10s);
    m_clock->wait_held();

    EXPECT_FALSE(m_queue->try_receive()) << "ten seconds of paused sound are dropped";
    EXPECT_TRUE(handle->join(5s));
}

}
}
