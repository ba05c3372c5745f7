#include "audio/system_capture.h"

#include "audio/capture_thread.h"
#include "audio/convert.h"
#include "log/log.h"

namespace mervalo::audio {

namespace {

using namespace std::chrono_literals;

// After this long without sound from the server, each empty wait adds 10 ms of silence.
constexpr auto kIdleBeforeSilence = 100ms;
constexpr std::uint64_t kSilencePerWait = kSampleRate / 100;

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

    auto handle = [&](platform::AudioBuffer buffer) {
        meter.callbacks.fetch_add(1);
        meter.real_samples.fetch_add(buffer.samples.size());
        meter.received_audio.store(true);
        meter.idle_ms.store(0);
        last_audio = context.now();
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
        auto const idle = std::chrono::duration_cast<std::chrono::milliseconds>(context.now() - last_audio);
        meter.idle_ms.store(static_cast<std::uint64_t>(std::max<std::int64_t>(0, idle.count())));
        if (idle >= kIdleBeforeSilence)
            timeline.send_silence(kSilencePerWait);
    }

    stream.reset();
    meter.live.store(false);
    log_capture_finished(context, timeline.position());
    return {};
}

}
