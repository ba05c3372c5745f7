#include "audio/system_capture.h"

#include "audio/capture_thread.h"
#include "audio/convert.h"
#include "audio/mic_watch.h"
#include "log/log.h"

namespace mervalo::audio {

namespace {

using namespace std::chrono_literals;
using Instant = platform::Clock::Instant;

// While no stream can be opened (the audio server restarts, or there is no output at all), it
// is tried again this often, with silence keeping the timeline meanwhile.
constexpr auto kReopenRetry = 1s;

void log_system_stream_format(platform::StreamFormat const& format)
{
    log::info(kCaptureLogTarget, "system_audio_stream_format configured_sample_rate={} configured_channels={} sample_format={} interleaved=true",
        format.sample_rate, format.channels, platform::sample_format_name(format.sample_format));
}

// The system-audio loop: the monitor's buffers become blocks on a timeline that keeps
// wall-clock pace, with silence wherever the server sent nothing (an idle output may send
// nothing at all). The stream always records the monitor of the current default output: it is
// reopened when the user switches the output, when its output goes away and when the audio
// server restarts.
class SystemCapture {
public:
    SystemCapture(CaptureContext& context, std::unique_ptr<platform::AudioStream> stream)
        : m_context(context)
        , m_timeline(context, context.config.timeline_start)
    {
        use_stream(std::move(stream));
    }

    void run()
    {
        run_capture_loop(m_context, m_timeline, [this] { pass(); }, [this] {
            if (m_stream)
                while (m_stream->buffers().try_take()) { }
        });
    }

private:
    CaptureClock& clock() { return *m_context.services.clock; }

    void pass()
    {
        if (auto const reason = reopen_reason()) {
            reopen(*reason);
            return;
        }
        if (!m_stream) {
            m_timeline.fill_until(m_context.now());
            clock().sleep_for(kCapturePoll);
            return;
        }
        auto buffer = clock().wait_buffer(m_stream->buffers(), kCapturePoll);
        if (buffer && !buffer->samples.empty()) {
            handle_buffer(std::move(*buffer));
            return;
        }
        m_timeline.fill_while_idle(m_context.now());
    }

    std::optional<ReopenReason> reopen_reason() const
    {
        if (!m_stream) {
            if (m_context.now() - m_last_attempt >= kReopenRetry)
                return ReopenReason::NoStream;
            return std::nullopt;
        }
        if (m_stream->lost() || m_stream->buffers().closed())
            return ReopenReason::StreamError;
        if (m_stream->superseded())
            return ReopenReason::DefaultChanged;
        return std::nullopt;
    }

    void handle_buffer(platform::AudioBuffer buffer)
    {
        auto& meter = *m_context.meter;
        if (!meter.received_audio.exchange(true))
            log::info(kCaptureLogTarget, "system_real_pcm_started channel={}", m_context.channel());
        meter.callbacks.fetch_add(1);
        meter.real_samples.fetch_add(buffer.samples.size());

        std::uint64_t const frames = buffer.samples.size() / m_converter.channels;
        auto const duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(static_cast<double>(frames) / m_converter.rate));
        auto converted = downmix_and_resample(m_converter, buffer.samples);
        m_timeline.place_audio(buffer.captured_at - duration, buffer.captured_at, std::move(converted));
    }

    // The stream is gone or records the wrong output: the recording goes on in silence until
    // the monitor of the current default output is open.
    void reopen(ReopenReason reason)
    {
        auto const channel = m_context.channel();
        if (!m_in_outage) {
            m_in_outage = true;
            m_failure_logged = false;
            log::warn(kCaptureLogTarget, "system_audio_reopening channel={} reason={}", channel, reopen_reason_name(reason));
        }
        m_stream.reset();
        m_timeline.begin_device_change(m_context.now());

        auto opened = m_context.services.backend->open_system_audio();
        m_last_attempt = m_context.now();
        if (!opened) {
            if (!std::exchange(m_failure_logged, true))
                log::warn(kCaptureLogTarget, "system_audio_reopen_failed channel={} code={} detail={}", channel, error_code(opened.error()),
                    error_detail(opened.error()));
            return;
        }
        log::info(kCaptureLogTarget, "system_audio_reopened channel={} reason={} device={}", channel, reopen_reason_name(reason), (*opened)->device_id());
        m_in_outage = false;
        use_stream(std::move(*opened));
    }

    void use_stream(std::unique_ptr<platform::AudioStream> stream)
    {
        auto const format = stream->format();
        log_system_stream_format(format);
        m_converter = new_resampler(format.sample_rate, format.channels);
        m_stream = std::move(stream);
        m_context.meter->live.store(true);
    }

    CaptureContext& m_context;
    ChannelTimeline m_timeline;
    std::unique_ptr<platform::AudioStream> m_stream;
    ResampleState m_converter;
    Instant m_last_attempt {};
    // An outage runs from the loss of a stream to the next successful open.
    bool m_in_outage { false };
    bool m_failure_logged { false };
};

}

Result<void> run_system_capture(CaptureContext& context)
{
    SystemCapture capture(context, TRY(context.services.backend->open_system_audio()));
    // An output that plays nothing may send nothing at all, so the capture counts as started as
    // soon as its stream is up; the timeline's silence covers the wait for the first sound.
    report_opened(context);
    capture.run();
    return {};
}

}
