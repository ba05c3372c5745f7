#include "audio/system_capture.h"

#include "audio/capture_thread.h"
#include "audio/convert.h"
#include "log/log.h"

namespace mervalo::audio {

namespace {

using namespace std::chrono_literals;

// A pause in the server's deliveries this long is silence; shorter ones are its ordinary jitter.
constexpr auto kIdleBeforeSilence = 100ms;

void log_system_stream_format(platform::StreamFormat const& format)
{
    log::info(kCaptureLogTarget, "system_audio_stream_format configured_sample_rate={} configured_channels={} sample_format={} interleaved=true",
        format.sample_rate, format.channels, platform::sample_format_name(format.sample_format));
}

}

Result<void> run_system_capture(CaptureContext& context)
{
    auto& clock = *context.services.clock;
    auto stream = TRY(context.services.backend->open_system_audio());
    auto const opened_at = context.now();
    log_system_stream_format(stream->format());
    auto first = TRY(wait_first_buffer(context, *stream, opened_at, "system_audio"));
    report_started(context, "system_real_pcm_started");

    auto const format = stream->format();
    auto converter = new_resampler(format.sample_rate, format.channels);
    ChannelTimeline timeline(context);
    auto& meter = *context.meter;
    auto& buffers = stream->buffers();
    auto last_audio = context.now();
    // Silence sent since the last real buffer: the gap is filled as it grows, so the timeline
    // keeps wall-clock pace while the server sends nothing (an idle output may be suspended).
    std::uint64_t gap_filled = 0;

    auto handle = [&](platform::AudioBuffer buffer) {
        meter.callbacks.fetch_add(1);
        meter.real_samples.fetch_add(buffer.samples.size());
        meter.received_audio.store(true);
        meter.idle_ms.store(0);
        last_audio = context.now();
        gap_filled = 0;
        auto converted = downmix_and_resample(converter, buffer.samples);
        if (!converted.empty())
            timeline.send_audio(std::move(converted));
    };

    handle(std::move(first));
    while (!context.stopped()) {
        if (context.paused()) {
            while (buffers.try_take()) { }
            // A pause is not a silence of the server: the idle count starts again at the resume.
            last_audio = context.now();
            gap_filled = 0;
            clock.sleep_for(kCapturePoll);
            continue;
        }
        if (auto buffer = clock.wait_buffer(buffers, kCapturePoll)) {
            if (!buffer->samples.empty())
                handle(std::move(*buffer));
            continue;
        }
        if (buffers.closed())
            break;
        auto const idle = std::max(context.now() - last_audio, platform::Clock::Instant::duration::zero());
        meter.idle_ms.store(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(idle).count()));
        if (idle < kIdleBeforeSilence)
            continue;
        auto const owed = saturating_cast<std::uint64_t>(std::chrono::duration<double>(idle).count() * kSampleRate);
        if (owed > gap_filled) {
            timeline.send_silence(owed - gap_filled);
            gap_filled = owed;
        }
    }

    stream.reset();
    meter.live.store(false);
    log_capture_finished(context, timeline.position());
    return {};
}

}
