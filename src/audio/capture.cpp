/*
 * Runs one thread per capture and turns what its device delivers into 16 kHz blocks at consecutive
 * positions. launch_capture builds a context shared with the thread, spawns it and returns an
 * OpeningCapture, whose wait hands over the CaptureHandle once the thread reports its device open.
 * ChannelTimeline then places the audio, adds the silence owed and sends the blocks to the queue.
 * After the spawn, owner and thread meet only in shared objects: the stop state, the pause flag,
 * the selected device, the meter and the opening report.
 */
#include "audio/capture.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>
#include <system_error>

#include "audio/capture_thread.h"
#include "audio/convert.h"
#include "audio/microphone.h"
#include "audio/system_capture.h"
#include "log/log.h"

namespace mervalo::audio {

namespace {

// Two seconds longer than kFirstBufferLimit, so a device that opens quickly but stays silent fails
// with the thread's own, more precise error before the caller's wait runs out.
constexpr auto kOpenLimit = std::chrono::seconds(7);
constexpr auto kFirstBufferLimit = std::chrono::seconds(5);
constexpr auto kDropJoinLimit = std::chrono::seconds(2);
// Silence goes out in blocks of at most one chunk (8 s at 16 kHz).
constexpr std::uint64_t kMaxSilenceBlock = 128'000;
// Only feeds the count of silent seconds; quieter audio is still sent unchanged.
constexpr float kSilenceLevel = 0.01f;
// Gaps shorter than this between buffers are the device's ordinary jitter, not silence.
constexpr auto kFillThreshold = std::chrono::milliseconds(100);
// How much of the first audio after a recording's start is held back to place it: enough
// buffers that one of them arrived without delay.
constexpr std::size_t kSettleSamples = kSampleRate / 4;

// The kernel keeps at most 15 characters of a thread's name; a longer name is refused.
void set_current_thread_name(std::string_view name)
{
    std::string const cut(name.substr(0, 15));
    (void)pthread_setname_np(pthread_self(), cut.c_str());
}

// Both names are exactly 15 characters long, so the cut in set_current_thread_name loses nothing.
std::string_view thread_name(CaptureChannel channel)
{
    return channel == CaptureChannel::Microphone ? "mervalo-cap-mic" : "mervalo-cap-sys";
}

void capture_thread_main(std::shared_ptr<CaptureContext> context, std::promise<void> finished)
{
    set_current_thread_name(thread_name(context->config.channel));
    auto const outcome = context->config.source == CaptureChannel::Microphone ? run_microphone_capture(*context) : run_system_capture(*context);
    context->meter->live.store(false);
    if (!outcome) {
        log::error(kCaptureLogTarget, "capture_stopped code={} detail={}", error_code(outcome.error()), error_detail(outcome.error()));
        // The report keeps its first outcome, so this reaches the caller only if the opening was
        // not reported yet; a later failure shows only in the log and in `live`.
        context->opening.deliver(outcome);
    }
    // Last statement of the thread: once the future is ready, CaptureHandle::join can join without
    // a noticeable wait.
    finished.set_value();
}

}

CaptureHandle::CaptureHandle(std::shared_ptr<ChannelMeter> meter, std::shared_ptr<std::atomic<bool>> pause, std::shared_ptr<SelectedDevice> selected,
    std::stop_source stop, std::jthread thread, std::shared_future<void> finished)
    : m_meter(std::move(meter))
    , m_pause(std::move(pause))
    , m_selected(std::move(selected))
    , m_stop(std::move(stop))
    , m_thread(std::move(thread))
    , m_finished(std::move(finished))
{
}

// The old capture is stopped and joined first, for at most 2 seconds. Assigning over a joinable
// std::jthread would otherwise join it with no limit.
CaptureHandle& CaptureHandle::operator=(CaptureHandle&& other) noexcept
{
    if (this != &other) {
        (void)join(kDropJoinLimit);
        m_meter = std::move(other.m_meter);
        m_pause = std::move(other.m_pause);
        m_selected = std::move(other.m_selected);
        m_stop = std::move(other.m_stop);
        m_thread = std::move(other.m_thread);
        m_finished = std::move(other.m_finished);
    }
    return *this;
}

CaptureHandle::~CaptureHandle()
{
    // A moved-from handle has no joinable thread and skips this. After join the thread is either
    // joined or detached, so the jthread member's own destructor cannot block.
    if (m_thread.joinable() && !join(kDropJoinLimit))
        log::warn(kCaptureLogTarget, "capture_join_timed_out limit_ms={}", std::chrono::milliseconds(kDropJoinLimit).count());
}

void CaptureHandle::request_stop()
{
    m_stop.request_stop();
}

bool CaptureHandle::join(std::chrono::milliseconds limit)
{
    request_stop();
    if (!m_thread.joinable())
        return true;
    // A standard thread has no timed join, so the wait is on the future that the thread fulfils at
    // its end.
    if (m_finished.wait_for(limit) != std::future_status::ready) {
        // The thread holds shared ownership of everything it touches, so it may end later.
        m_thread.detach();
        return false;
    }
    m_thread.join();
    return true;
}

OpeningCapture::OpeningCapture(std::shared_ptr<CaptureContext> context, CaptureHandle handle, std::chrono::steady_clock::time_point spawned_at)
    : m_context(std::move(context))
    , m_handle(std::move(handle))
    , m_spawned_at(spawned_at)
{
}

// The limit counts from the spawn, not from this call, so captures opened together share it: if
// waiting for the first takes 4 s, a second one spawned at the same moment has 3 s left.
Result<CaptureHandle> OpeningCapture::wait() &&
{
    // On failure the handle goes out of scope, which stops the thread and waits for it a
    // bounded time: a device open that hangs must not hang the start.
    auto const opening = m_context->opening.wait_until(m_spawned_at + kOpenLimit);
    if (!opening)
        return fail(AppError::audio_unavailable("device open timed out"));
    if (!*opening)
        return std::unexpected(opening->error());
    // Leaves m_handle without a thread, so destroying this object does not stop the capture just
    // handed over.
    return std::move(m_handle);
}

Result<OpeningCapture> launch_capture(CaptureConfig const& config, AudioSender sender, CaptureServices const& services)
{
    if (config.source == CaptureChannel::Microphone)
        TRY(require_microphone_access(services.microphone_access));

    auto context = std::make_shared<CaptureContext>();
    context->config = config;
    context->sender = std::move(sender);
    context->services = services;
    context->meter = std::make_shared<ChannelMeter>();
    context->pause = std::make_shared<std::atomic<bool>>(false);
    context->selected = std::make_shared<SelectedDevice>(config.device_id);
    // Set before the thread exists, so the meter shows the fallback from the start.
    if (config.source == CaptureChannel::System && config.loopback_process_id)
        context->meter->system_fell_back.store(true);
    // The thread watches this source through the context. capture_thread_main takes no stop token,
    // so the jthread's built-in stop request would not reach it.
    std::stop_source stop;
    context->stop = stop.get_token();

    std::promise<void> finished;
    // Taken before the promise moves into the thread; shared, so that the handle can wait on it
    // more than once.
    auto finished_future = finished.get_future().share();
    auto const spawned_at = std::chrono::steady_clock::now();
    std::jthread thread;
    try {
        thread = std::jthread(capture_thread_main, context, std::move(finished));
    } catch (std::system_error const& error) {
        return fail(AppError::audio_unavailable(fmt::format("spawn: {}", error.what())));
    }
    CaptureHandle handle(context->meter, context->pause, context->selected, std::move(stop), std::move(thread), std::move(finished_future));
    return OpeningCapture(std::move(context), std::move(handle), spawned_at);
}

Result<CaptureHandle> start_capture(CaptureConfig const& config, AudioSender sender, CaptureServices const& services)
{
    return TRY(launch_capture(config, std::move(sender), services)).wait();
}

// Errors read like "microphone_no_pcm_callbacks_stopped"; the suffix tells a stop or a closed
// stream from a plain timeout, which has none. Time comes from the capture clock, so a fake clock
// can drive the limit.
Result<platform::AudioBuffer> wait_first_buffer(CaptureContext& context, platform::AudioStream& stream, platform::Clock::Instant opened_at, std::string_view what)
{
    auto const failure = [&](std::string_view suffix) {
        return std::unexpected(AppError::audio_unavailable(fmt::format("{}_no_pcm_callbacks{}", what, suffix)));
    };
    while (context.now() - opened_at < kFirstBufferLimit) {
        if (context.stopped())
            return failure("_stopped");
        if (auto buffer = context.services.clock->wait_buffer(stream.buffers(), kCapturePoll)) {
            if (!buffer->samples.empty())
                return std::move(*buffer);
            continue;
        }
        // Looked at only after a wait brought nothing, so audio queued before the stream closed is
        // still taken.
        if (stream.buffers().closed())
            return failure("_disconnected");
    }
    return failure("");
}

void report_opened(CaptureContext& context)
{
    // Live before the report, so the caller never sees a started capture that is not live.
    context.meter->live.store(true);
    context.opening.deliver({});
}

void report_started(CaptureContext& context, std::string_view event)
{
    report_opened(context);
    log::info(kCaptureLogTarget, "{} channel={}", event, context.channel());
}

// The counts do not add up by design: `samples` is 16 kHz mono with silence included, while
// `real_samples` counts raw device values. One second of 48 kHz stereo adds 96000 to the latter
// and 16000 to the former.
void log_capture_finished(CaptureContext const& context, std::uint64_t samples_sent)
{
    log::info(kCaptureLogTarget, "capture_finished channel={} samples={} real_samples={} synthetic_samples={}", context.channel(), samples_sent,
        context.meter->real_samples.load(), context.meter->synthetic_samples.load());
}

// The amount owed is worked out from the anchor each time, less what was already inserted, so
// repeated calls do not pile up rounding errors. With the anchor at 10.0 s, a call for 10.5 s
// sends 8000 samples and a next one for 10.6 s sends 9600 - 8000 = 1600.
void ChannelTimeline::fill_until(Instant until)
{
    // Held audio is older than the silence and must go first. This leads back here through place,
    // but m_held is empty by then, so it ends after one round.
    if (!m_held.empty())
        place_settled_audio();
    if (!m_anchor)
        return;
    // `until` may lie before the anchor, for example after fill_while_idle subtracts its delay;
    // that counts as no gap.
    auto const elapsed = std::max(until - *m_anchor, Instant::duration::zero());
    m_context.meter->idle_ms.store(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    if (!m_force_fill && elapsed < kFillThreshold)
        return;
    std::uint64_t const target = saturating_cast<std::uint64_t>(std::chrono::duration<double>(elapsed).count() * kSampleRate);
    if (target <= m_filled)
        return;
    send_silence(target - m_filled);
    m_filled = target;
}

void ChannelTimeline::fill_while_idle(Instant now)
{
    // A short wait while the first audio settles is no silence.
    if (!m_held.empty() && now - m_held_ended < kFillThreshold)
        return;
    // Unless a fill is forced, silence starts 200 ms after the anchor: 100 ms of delay here plus
    // the 100 ms threshold.
    fill_until(now - kLateDelivery);
}

void ChannelTimeline::place_audio(Instant began, Instant ended, std::vector<float> converted)
{
    // Without a configured origin the first buffer sets both instants, so no silence precedes it,
    // and m_settling is false from construction.
    if (!m_origin) {
        m_origin = began;
        m_anchor = began;
    }
    if (m_settling)
        settle(began, ended, std::move(converted));
    else
        place(began, ended, std::move(converted));
}

void ChannelTimeline::settle(Instant began, Instant ended, std::vector<float> converted)
{
    // Each buffer tells when the audio held so far began; a buffer that arrived late tells a
    // later instant than it should, never an earlier one.
    auto const held_for = std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(static_cast<double>(m_held.size()) / kSampleRate));
    // With 3200 samples (200 ms) held, a buffer that began at 10.25 s puts the start at 10.05 s;
    // an earlier estimate of 10.00 s would stand.
    m_held_began = std::min(m_held_began.value_or(began - held_for), began - held_for);
    // The meter shows the audio while it waits: the user sees the microphone work at once.
    if (!converted.empty())
        m_context.meter->level_milli.store(level_milli(block_level(converted)));
    m_held.insert(m_held.end(), converted.begin(), converted.end());
    m_held_ended = ended;
    if (m_held.size() >= kSettleSamples)
        place_settled_audio();
}

void ChannelTimeline::place_settled_audio()
{
    m_settling = false;
    // Emptied before place runs, because fill_until would otherwise find the audio still held and
    // call this again.
    auto held = std::exchange(m_held, {});
    auto const began = *m_held_began;
    // Audio from before the origin is left out, so that the first real sample lands where it
    // was heard.
    if (began < *m_origin) {
        // Audio that began 20 ms before the origin loses its first 320 samples.
        auto const early = saturating_cast<std::size_t>(std::chrono::duration<double>(*m_origin - began).count() * kSampleRate);
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(std::min(early, held.size())));
    }
    place(std::max(began, *m_origin), m_held_ended, std::move(held));
}

void ChannelTimeline::place(Instant began, Instant ended, std::vector<float> converted)
{
    fill_until(began);
    // The anchor never moves back here, even if a late buffer ends before it; m_filled restarts
    // with it, since it counts from the anchor.
    m_anchor = std::max(*m_anchor, ended);
    m_filled = 0;
    m_force_fill = false;
    m_context.meter->idle_ms.store(0);
    if (!converted.empty())
        send_audio(std::move(converted));
}

void ChannelTimeline::begin_device_change(Instant now)
{
    // Nothing more comes from the stream that closes.
    fill_until(now);
    // A remainder under 100 ms that the fill above left out is still owed, as the anchor has not
    // moved; the forced fill inserts it before the next audio.
    m_force_fill = true;
    auto& meter = *m_context.meter;
    meter.live.store(false);
    meter.device_changed.store(true);
    meter.level_milli.store(0);
}

// Moves the anchor but not m_position, so a 60 s pause adds no samples and the next audio follows
// directly. run_capture_loop calls it on each paused pass, which keeps the anchor close to the
// resume.
void ChannelTimeline::restart_at(Instant resumed)
{
    if (!m_held.empty())
        place_settled_audio();
    if (m_anchor)
        m_anchor = resumed;
    m_filled = 0;
}

void ChannelTimeline::send_audio(std::vector<float> samples)
{
    float const level = block_level(samples);
    m_context.meter->level_milli.store(level_milli(level));
    // One block at or above the threshold resets the run to zero; inserted silence lengthens it
    // too, in send_silence.
    set_silent_run(level < kSilenceLevel ? m_silent_run + static_cast<double>(samples.size()) / kSampleRate : 0.0);
    send(std::move(samples), level, false);
}

// Splits long gaps: 300000 samples go out as 128000, 128000 and 44000.
void ChannelTimeline::send_silence(std::uint64_t count)
{
    m_context.meter->level_milli.store(0);
    while (count > 0) {
        std::uint64_t const block = std::min(count, kMaxSilenceBlock);
        set_silent_run(m_silent_run + static_cast<double>(block) / kSampleRate);
        m_context.meter->synthetic_samples.fetch_add(block);
        send(std::vector<float>(block, 0.0f), 0.0f, false);
        count -= block;
    }
}

void ChannelTimeline::send_boundary()
{
    send({}, 0.0f, true);
}

// The fraction stays in m_silent_run, so short blocks add up; the meter shows 2 for 2.9 s.
void ChannelTimeline::set_silent_run(double seconds)
{
    m_silent_run = seconds;
    m_context.meter->silent_seconds.store(saturating_cast<std::uint32_t>(m_silent_run));
}

void ChannelTimeline::send(std::vector<float> samples, float level, bool boundary)
{
    // Position is read and advanced before the samples are moved away. This is the one place it
    // grows, which keeps blocks contiguous; a boundary block has no samples and leaves it
    // unchanged.
    std::uint64_t const start = m_position;
    m_position += samples.size();
    m_context.sender->send(AudioBlock { std::move(samples), start, level, m_context.config.channel, boundary });
}

}
