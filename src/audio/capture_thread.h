#pragma once

// What the capture thread's two paths (microphone and system audio) share: the thread's
// context, the report of the opening to `start_capture`, the wait for the first buffer and the
// sending of blocks on the channel's timeline.

#include <condition_variable>
#include <limits>

#include "audio/capture.h"

namespace mervalo::audio {

inline constexpr std::string_view kCaptureLogTarget = "mervalo_lib::audio";

// The capture loops wake at least this often: soon enough for stop, pause and silence, and
// rarely enough that an idle capture costs little, since every wake-up is a context switch.
inline constexpr auto kCapturePoll = std::chrono::milliseconds(50);

// The whole part of a non-negative value; NaN and negatives give 0, values past the type's
// range its largest value.
template <typename Integer>
[[nodiscard]] Integer saturating_cast(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<Integer>::max()))
        return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(value);
}

// The one-slot queue on which the thread tells `start_capture` how the opening went.
class OpeningReport {
public:
    void deliver(Result<void> outcome)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_outcome)
                return;
            m_outcome = std::move(outcome);
        }
        m_changed.notify_all();
    }

    [[nodiscard]] std::optional<Result<void>> wait_until(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_until(lock, deadline, [this] { return m_outcome.has_value(); });
        return m_outcome;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Result<void>> m_outcome; // Guarded by m_mutex.
};

struct CaptureContext {
    CaptureConfig config;
    AudioSender sender;
    CaptureServices services;
    std::shared_ptr<ChannelMeter> meter;
    std::shared_ptr<std::atomic<bool>> pause;
    std::shared_ptr<SelectedDevice> selected;
    OpeningReport opening;
    std::stop_token stop;

    [[nodiscard]] bool stopped() const { return stop.stop_requested(); }
    [[nodiscard]] bool paused() const { return pause->load(); }
    [[nodiscard]] platform::Clock::Instant now() const { return services.clock->now(); }
    [[nodiscard]] std::string_view channel() const { return channel_name(config.channel); }
};

// Waits for the first non-empty buffer of a freshly opened stream, at most 5 seconds after
// `opened_at`. `what` names the path in the error text ("microphone" or "system_audio").
[[nodiscard]] Result<platform::AudioBuffer> wait_first_buffer(CaptureContext&, platform::AudioStream&,
    platform::Clock::Instant opened_at, std::string_view what);

// Tells `start_capture` that the device delivers and marks the capture live.
void report_started(CaptureContext&, std::string_view event);

// Sends the channel's blocks at consecutive positions and keeps the silence accounting and the
// level in the meter.
class ChannelTimeline {
public:
    explicit ChannelTimeline(CaptureContext& context)
        : m_context(context)
    {
    }

    // A converted block of real audio.
    void send_audio(std::vector<float> samples);
    // `count` samples of silence (level 0).
    void send_silence(std::uint64_t count);
    // An empty block that asks the writer to close the channel's open chunk.
    void send_boundary();

    [[nodiscard]] std::uint64_t position() const { return m_position; }

private:
    // The running seconds of near-silence, published whole in the meter.
    void set_silent_run(double seconds);
    void send(std::vector<float> samples, float level, bool boundary);

    CaptureContext& m_context;
    std::uint64_t m_position { 0 };
    double m_silent_run { 0.0 };
};

// Logs "capture_finished" with the samples sent and the meter's counts.
void log_capture_finished(CaptureContext const&, std::uint64_t samples_sent);

}
