/*
 * Opens a microphone, waits for its first buffer, then turns each buffer into resampled mono audio
 * on the channel's timeline. Every pass of the loop first lets MicWatch judge a snapshot of the
 * stream's health, and only then waits briefly for a buffer or fills in silence. Trouble found
 * while handling a buffer, such as invalid samples or a wrong rate, is left as a pending reason in
 * MicWatch, and a later pass does the reopen. A failed first open ends the capture with its error,
 * while a failed reopen leaves it running without a stream.
 */
#include "audio/microphone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "audio/capture_thread.h"
#include "audio/convert.h"
#include "audio/mic_watch.h"
#include "log/log.h"

namespace mervalo::audio {

namespace {

using namespace std::chrono_literals;
using Instant = platform::Clock::Instant;

constexpr auto kRateWindow = 2s;
// A pause this long between two buffers restarts the window: half a second without frames in a
// 2-second window would make a healthy device measure about 25% slow.
constexpr auto kRateWindowGap = 500ms;
// Wide enough for the scheduling jitter of a 2-second window, narrow enough to catch a 44.1 kHz
// device that reports 48 kHz (8% off), which would otherwise record slow and fall behind.
constexpr double kRateTolerance = 0.05;
// The bands of neighbouring rates must not overlap, since the search takes the first match. At 3%,
// 44100 reaches up to 45423 and 48000 down to 46560, so a measured 46000 matches neither.
constexpr double kStandardRateTolerance = 0.03;
constexpr std::array<std::uint32_t, 10> kStandardRates { 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000 };
// Samples between 1.0 and this limit pass unchanged; only larger or non-finite ones are zeroed.
constexpr float kMaxSampleMagnitude = 4.0f;

double seconds_of(std::chrono::nanoseconds duration)
{
    return std::chrono::duration<double>(duration).count();
}

void log_stream_format(std::string_view event, MicStream const& stream)
{
    auto const format = stream.format();
    log::info(kCaptureLogTarget, "{} sample_rate={} channels={} sample_format={} on_selected={}", event, format.sample_rate, format.channels,
        platform::sample_format_name(format.sample_format), stream.on_selected);
}

// The microphone capture loop: the device's buffers become blocks on one timeline that keeps
// wall-clock pace, with silence wherever the device delivered nothing, while supervision
// reopens the stream through device trouble.
class MicrophoneCapture {
public:
    MicrophoneCapture(CaptureContext& context, MicWatch& watch, MicStream stream, Instant opened_at)
        : m_context(context)
        , m_timeline(context, context.config.timeline_start)
        , m_watch(watch)
    {
        use_stream(std::move(stream), opened_at);
    }

    // `first` was already taken from the stream's queue while waiting for the capture to start, so
    // it has to be handled before the loop or its audio would be lost.
    void run(platform::AudioBuffer first)
    {
        handle_buffer(std::move(first));
        run_capture_loop(m_context, m_timeline, [this] { pass(); }, [this] { drop_while_paused(); });
    }

private:
    CaptureClock& clock() { return *m_context.services.clock; }

    // The device stream stays open while paused; its buffers and the measurements are dropped.
    void drop_while_paused()
    {
        if (m_stream)
            while (m_stream->stream->buffers().try_take()) { }
        // Moving the last arrival along with the clock keeps the paused time from counting as time
        // without audio after the resume.
        m_last_audio = m_context.now();
        // Frames dropped here are never counted, so a window kept across the pause would measure
        // too low a rate.
        m_rate_window_start.reset();
        m_wait_timed_out = false;
    }

    void pass()
    {
        auto const now = m_context.now();
        if (!m_watch.resting(now)) {
            // The reopen takes up the whole pass; the new stream's buffers are first waited for on
            // the next one.
            if (auto decision = m_watch.supervise(now, health(), m_context.selected->current(), *m_context.services.backend)) {
                reopen(std::move(*decision));
                return;
            }
        }
        if (!m_stream) {
            // Without a stream there is no buffer to wait on, so the timeline is filled with
            // silence and the sleep paces the loop until supervision opens a device.
            m_timeline.fill_until(m_context.now());
            clock().sleep_for(kCapturePoll);
            return;
        }
        auto& buffers = m_stream->stream->buffers();
        auto buffer = clock().wait_buffer(buffers, kCapturePoll);
        // An empty buffer is handled like a wait that brought nothing: it does not refresh the
        // last arrival or mark the stream as delivering.
        if (buffer && !buffer->samples.empty()) {
            m_wait_timed_out = false;
            handle_buffer(std::move(*buffer));
            return;
        }
        if (!buffer && buffers.closed()) {
            // Makes the next health snapshot report the stream as lost. The sleep keeps the loop
            // from spinning should waiting on a closed queue return at once.
            m_queue_closed = true;
            clock().sleep_for(kCapturePoll);
        }
        m_timeline.fill_while_idle(m_context.now());
        m_wait_timed_out = true;
    }

    StreamHealth health() const
    {
        StreamHealth health;
        health.open = m_stream.has_value();
        if (m_stream) {
            health.lost = m_queue_closed || m_stream->stream->lost();
            health.on_selected = m_stream->on_selected;
            health.device_id = m_stream->device_id();
        }
        health.delivered = m_stream && m_delivered;
        health.last_wait_timed_out = m_wait_timed_out;
        health.last_audio = m_last_audio;
        return health;
    }

    // Needs an open stream. The order matters: samples are cleaned before conversion, and the rate
    // is measured before the converter is used, because the measurement may replace it.
    void handle_buffer(platform::AudioBuffer buffer)
    {
        auto const& stream = *m_stream;
        if (!m_delivered) {
            m_delivered = true;
            m_context.meter->live.store(true);
            m_watch.first_audio(stream.on_selected);
        }
        m_watch.audio_arrived();

        bool replaced = false;
        for (float& value : buffer.samples) {
            if (!std::isfinite(value) || std::fabs(value) > kMaxSampleMagnitude) {
                value = 0.0f;
                replaced = true;
            }
        }
        // The pending check comes before `first_time`, which uses up the device's single reopen;
        // asked the other way round, that reopen could be spent while another reason is already
        // waiting.
        if (replaced && !m_watch.has_pending() && m_watch.guard().first_time(stream.device_id())) {
            log::warn(kCaptureLogTarget, "microphone_bad_samples channel={}", m_context.channel());
            m_watch.set_pending(ReopenReason::BadSamples);
        }
        measure_rate(buffer);

        auto& meter = *m_context.meter;
        meter.callbacks.fetch_add(1);
        // Counts interleaved samples, so a stereo buffer of 480 frames adds 960.
        meter.real_samples.fetch_add(buffer.samples.size());
        meter.received_audio.store(true);
        m_last_audio = buffer.captured_at;

        // A buffer that comes late lands at its wall-clock place on the timeline.
        std::uint64_t const frames = buffer.samples.size() / m_converter.channels;
        // The capture time is taken as the buffer's end, and its start is worked back from the
        // length: 960 samples in 2 channels are 480 frames, which at 48000 Hz start 10 ms earlier.
        auto const duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(static_cast<double>(frames) / m_converter.rate));
        auto converted = downmix_and_resample(m_converter, buffer.samples);
        m_timeline.place_audio(buffer.captured_at - duration, buffer.captured_at, std::move(converted));
    }

    // Compares the frames that arrive over a few seconds with the rate the conversion assumes.
    void measure_rate(platform::AudioBuffer const& buffer)
    {
        auto const at = buffer.captured_at;
        bool const gap = m_rate_window_start && at - m_rate_last_buffer > kRateWindowGap;
        m_rate_last_buffer = at;
        // The buffer that opens a window only sets its start time. Its frames were recorded before
        // that moment, so counting them would inflate the rate.
        if (!m_rate_window_start || gap) {
            m_rate_window_start = at;
            m_rate_frames = 0;
            return;
        }
        m_rate_frames += buffer.samples.size() / m_converter.channels;
        auto const span = at - *m_rate_window_start;
        if (span < kRateWindow)
            return;
        // For example, 88200 frames over 2 seconds measure 44100 Hz; against a configured 48000
        // that is 8.1% low, beyond the 5% tolerance.
        double const measured = static_cast<double>(m_rate_frames) / seconds_of(span);
        m_rate_window_start = at;
        m_rate_frames = 0;

        auto const configured = m_converter.rate;
        if (std::fabs(measured / configured - 1.0) <= kRateTolerance || m_watch.has_pending())
            return;
        auto const channel = m_context.channel();
        // The guard is shared with bad samples, so a device that already had its reopen for those
        // goes straight to the adaptation below.
        if (m_watch.guard().first_time(m_stream->device_id())) {
            log::warn(kCaptureLogTarget, "microphone_rate_drift channel={} measured_hz={} configured_hz={}", channel, measured, configured);
            m_watch.set_pending(ReopenReason::RateDrift);
            return;
        }
        auto const standard = std::ranges::find_if(kStandardRates, [&](std::uint32_t rate) { return std::fabs(measured / rate - 1.0) <= kStandardRateTolerance; });
        if (standard != kStandardRates.end()) {
            log::warn(kCaptureLogTarget, "microphone_rate_adapted channel={} measured_hz={} configured_hz={} adapted={}", channel, measured, configured, *standard);
            // Conversion continues at the standard rate on the same stream, starting with the
            // buffer being handled. Later windows are compared with this new rate, so a steady
            // device stops triggering the branch.
            m_converter = new_resampler(*standard, m_converter.channels);
        } else if (!m_unexplained_rate_logged) {
            log::warn(kCaptureLogTarget, "microphone_rate_unexplained_kept channel={} measured_hz={} configured_hz={}", channel, measured, configured);
            m_unexplained_rate_logged = true;
        }
    }

    void reopen(MicWatch::Decision decision)
    {
        // Taken before the stream is reset; afterwards the snapshot would say that nothing was
        // open or delivered.
        auto const closed = health();
        m_watch.begin_reopen(decision.reason, closed);
        m_stream.reset();
        m_timeline.begin_device_change(m_context.now());
        // The writer closes the open chunk at the device change.
        if (m_watch.take_boundary())
            m_timeline.send_boundary();

        // Read again rather than reused from supervision, so that the device opened and the
        // generation recorded below belong to the same choice.
        auto const choice = m_context.selected->current();
        bool const silent = m_watch.open_as_silent(decision.reason, choice, closed);
        auto opened = decision.returned ? Result<MicStream>(std::move(*decision.returned))
                                        : open_microphone(*m_context.services.backend, choice.device, silent, m_watch.fallbacks());
        // Read after the open, which can take a while, so that neither the new stream's wait for
        // audio nor the rest period starts in the past.
        auto const now = m_context.now();
        if (opened) {
            m_watch.reopened(decision.reason, *opened);
            use_stream(std::move(*opened), now);
        } else {
            m_watch.reopen_failed(opened.error());
        }
        // Recorded for success and failure alike, so a device that keeps failing is not retried on
        // every pass.
        m_watch.reopen_attempted(now, choice.generation);
    }

    // Everything measured on the previous stream is reset here, as the new device may differ in
    // rate, channels and behaviour. The format is read before the stream is moved away.
    void use_stream(MicStream stream, Instant opened_at)
    {
        auto const format = stream.format();
        m_converter = new_resampler(format.sample_rate, format.channels);
        m_stream = std::move(stream);
        m_delivered = false;
        m_queue_closed = false;
        m_wait_timed_out = false;
        m_last_audio = opened_at;
        m_rate_window_start.reset();
        m_unexplained_rate_logged = false;
    }

    CaptureContext& m_context;
    ChannelTimeline m_timeline;
    MicWatch& m_watch;

    std::optional<MicStream> m_stream;
    // Its rate is the one assumed for the device, which after an adaptation differs from what the
    // stream's format reports.
    ResampleState m_converter;
    bool m_delivered { false };
    bool m_queue_closed { false };
    bool m_wait_timed_out { false };
    Instant m_last_audio;

    std::optional<Instant> m_rate_window_start;
    Instant m_rate_last_buffer;
    std::uint64_t m_rate_frames { 0 };
    bool m_unexplained_rate_logged { false };
};

}

Result<MicStream> open_named_input(platform::AudioBackend& backend, std::string const& choice)
{
    if (choice.empty())
        return std::unexpected(AppError::audio_unavailable("no device chosen"));
    auto stream = TRY(backend.open_input(choice));
    return MicStream { std::move(stream), true };
}

// An empty choice counts as none and goes to the default without adding a fallback. A failure to
// open the chosen device is only logged; the caller gets an error only when the default cannot be
// opened either.
Result<MicStream> open_microphone(platform::AudioBackend& backend, std::optional<std::string> const& chosen, bool silent, std::uint32_t& fallbacks)
{
    if (chosen && !chosen->empty()) {
        if (silent) {
            if (fallbacks == 0)
                log::warn(kCaptureLogTarget, "selected_device_silent_using_default");
        } else {
            auto opened = open_named_input(backend, *chosen);
            if (opened)
                return opened;
            if (fallbacks == 0)
                log::warn(kCaptureLogTarget, "selected_device_unavailable_using_default code={} detail={}", error_code(opened.error()), error_detail(opened.error()));
        }
        // Stops at the maximum, because wrapping round to zero would log the first-fallback
        // warning again.
        if (fallbacks < std::numeric_limits<std::uint32_t>::max())
            ++fallbacks;
    }
    auto const devices = TRY(backend.input_devices());
    if (!devices.default_id)
        return std::unexpected(AppError::microphone_denied());
    auto stream = TRY(backend.open_input(*devices.default_id));
    return MicStream { std::move(stream), false };
}

bool input_device_listed(platform::DeviceList const& devices, std::string_view choice)
{
    return devices.find(choice) != nullptr;
}

Result<void> run_microphone_capture(CaptureContext& context)
{
    auto const choice = context.selected->current();
    // Created before the first open so that a fallback there is already counted, and a later one
    // in a reopen is not logged as the first. It must outlive the capture, which keeps a reference
    // to it.
    MicWatch watch(context.channel(), context.now(), choice.generation);
    auto stream = TRY(open_microphone(*context.services.backend, choice.device, false, watch.fallbacks()));
    auto const opened_at = context.now();
    log_stream_format("microphone_stream_format", stream);
    if (choice.device && !stream.on_selected)
        context.meter->device_changed.store(true);
    // The start is reported only once a real buffer has come; if the wait fails, its error ends
    // the capture before the loop begins.
    auto first = TRY(wait_first_buffer(context, *stream.stream, opened_at, "microphone"));
    report_started(context, "microphone_real_pcm_started");
    MicrophoneCapture capture(context, watch, std::move(stream), opened_at);
    capture.run(std::move(first));
    return {};
}

}
