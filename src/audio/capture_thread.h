#pragma once

// What the capture thread's two paths (microphone and system audio) share: the thread's
// context, the report of the opening to `start_capture`, the wait for the first buffer and the
// sending of blocks on the channel's timeline.

#include <condition_variable>
#include <limits>
#include <utility>

#include "audio/capture.h"

namespace mervalo::audio {

inline constexpr std::string_view kCaptureLogTarget = "mervalo_lib::audio";

// The capture loops wake this often and take the audio delivered meanwhile: soon enough for
// stop, pause, silence and the level meters, and rarely enough that a capture costs little,
// since every wake-up is a context switch.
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

// Tells `start_capture` that the device is open and marks the capture live.
void report_opened(CaptureContext&);
// The same for a device that delivers audio, logged as `event`.
void report_started(CaptureContext&, std::string_view event);

// The channel's timeline: blocks at consecutive positions that keep wall-clock pace. Sample 0
// stands for the timeline's origin: the configured start (a recording's start, so that both
// channels line up), else the first real audio. Silence covers every stretch the device
// delivered nothing for, measured from the anchor, which is the latest real buffer's capture
// instant (or the origin, or a resume). The timeline also keeps the silence accounting and the
// level in the meter.
class ChannelTimeline {
public:
    using Instant = platform::Clock::Instant;

    // How long audio may take from the device to the capture thread.
    static constexpr auto kLateDelivery = std::chrono::milliseconds(100);

    ChannelTimeline(CaptureContext& context, std::optional<Instant> origin)
        : m_context(context)
        , m_anchor(origin)
        , m_origin(origin)
        , m_settling(origin.has_value())
    {
    }

    // Inserts the silence owed from the anchor up to `until`, an instant after which no audio can
    // arrive any more (no stream is open, or the capture pauses or ends). Gaps under 100 ms are
    // the device's ordinary jitter and are left alone, unless a fill is forced; since each real
    // buffer re-anchors, no gap is filled twice.
    void fill_until(Instant until);
    // The same while a stream is open but sent nothing: audio captured in the last moments may
    // still be on its way, so the fill stays that far behind `now` and such audio lands where it
    // was heard rather than after the silence.
    void fill_while_idle(Instant now);
    // Real audio whose first frame was captured at `began` and its last at `ended`, converted.
    void place_audio(Instant began, Instant ended, std::vector<float> converted);
    // The device changes at `now`: the timeline is completed up to it, the meter shows the
    // capture changed devices and is not live until the next stream is, and the next real audio
    // lands exactly at its wall-clock place.
    void begin_device_change(Instant now);
    // A pause ends: the paused interval does not exist on the timeline.
    void restart_at(Instant resumed);
    // An empty block that asks the writer to close the channel's open chunk.
    void send_boundary();

    [[nodiscard]] std::uint64_t position() const { return m_position; }

private:
    // The first audio after a configured origin is held back for a moment: a buffer's capture
    // instant is known only from when it arrived, which scheduling can delay, so the earliest
    // that the buffers held say the audio began is where it goes.
    void settle(Instant began, Instant ended, std::vector<float> converted);
    void place_settled_audio();
    void place(Instant began, Instant ended, std::vector<float> converted);
    void send_audio(std::vector<float> samples);
    void send_silence(std::uint64_t count);
    // The running seconds of near-silence, published whole in the meter.
    void set_silent_run(double seconds);
    void send(std::vector<float> samples, float level, bool boundary);

    CaptureContext& m_context;
    std::uint64_t m_position { 0 };
    double m_silent_run { 0.0 };
    // None until the origin is known.
    std::optional<Instant> m_anchor;
    // Silence inserted since the anchor.
    std::uint64_t m_filled { 0 };
    // Until the first real audio, the stretch from the origin is filled however short it is.
    bool m_force_fill { true };
    std::optional<Instant> m_origin;
    // The first audio after the configured origin, while it settles.
    bool m_settling { false };
    std::vector<float> m_held;
    std::optional<Instant> m_held_began;
    Instant m_held_ended {};
};

// Logs "capture_finished" with the samples sent and the meter's counts.
void log_capture_finished(CaptureContext const&, std::uint64_t samples_sent);

// The loop both capture paths run until they are stopped: `pass` while recording. While paused,
// `drop_delivered` throws away what the device delivers and the paused interval stays off the
// timeline, which is completed up to the pause and restarted at the resume. At the stop the
// timeline is completed up to it, so that both channels end together, and the capture logs its
// end.
template <typename Pass, typename DropDelivered>
void run_capture_loop(CaptureContext& context, ChannelTimeline& timeline, Pass&& pass, DropDelivered&& drop_delivered)
{
    bool was_paused = false;
    while (!context.stopped()) {
        if (!context.paused()) {
            was_paused = false;
            pass();
            continue;
        }
        if (!std::exchange(was_paused, true))
            timeline.fill_until(context.now());
        drop_delivered();
        timeline.restart_at(context.now());
        context.services.clock->sleep_for(kCapturePoll);
    }
    if (!was_paused)
        timeline.fill_until(context.now());
    context.meter->live.store(false);
    log_capture_finished(context, timeline.position());
}


}
