/*
 * Decides when a microphone stream should be replaced and keeps the history behind those
 * decisions. `supervise` returns a reason, together with an already open stream when the chosen
 * device came back, or nothing. The remaining calls record a reopen: `begin_reopen` classifies the
 * outage that `reopened` and `reopen_failed` log by, and `first_audio` ends it. `open_as_silent`
 * compares generations, so it must run before `reopen_attempted` stores the new one.
 */
#include "audio/mic_watch.h"

#include <array>

#include "audio/capture_thread.h"
#include "log/log.h"
#include "util/enum_text.h"

namespace mervalo::audio {

namespace {

using namespace std::chrono_literals;

constexpr auto kRestAfterReopen = 350ms;
constexpr auto kListCheckInterval = 1s;
constexpr auto kNoStreamRetry = 1s;
constexpr auto kStallAfterAudio = 1500ms;
constexpr auto kStallBeforeAudio = 5s;
// A stream on a device that is no longer the default is kept while its last buffer is this fresh.
constexpr auto kHealthyBufferAge = 300ms;
constexpr std::uint32_t kSightingsBeforeReturn = 2;
// Waits after the 1st, 2nd and 3rd failed return; the 4th failure ends the tries.
constexpr std::array kReturnRetryDelays { 2s, 5s, 10s };
constexpr std::uint32_t kMaxReturnTries = 4;
constexpr std::uint32_t kSilentOpensBeforeDefault = 2;

constexpr EnumText<ReopenReason> kReopenReasonNames[] = {
    { ReopenReason::StreamError, "stream_error" },
    { ReopenReason::Stalled, "stalled" },
    { ReopenReason::NoStream, "no_stream" },
    { ReopenReason::DeviceSelected, "device_selected" },
    { ReopenReason::DefaultChanged, "default_changed" },
    { ReopenReason::SelectedReturned, "selected_returned" },
    { ReopenReason::RateDrift, "rate_drift" },
    { ReopenReason::BadSamples, "bad_samples" },
};

}

std::string_view reopen_reason_name(ReopenReason reason)
{
    return enum_text(kReopenReasonNames, reason);
}

bool OncePerDevice::first_time(std::string_view device)
{
    // Only the latest device is remembered, so the sequence A, B, A answers true three times.
    if (m_device == device)
        return false;
    m_device.emplace(device);
    return true;
}

MicWatch::MicWatch(std::string_view channel, Instant start, std::uint64_t generation)
    : m_channel(channel)
    , m_generation(generation)
    , m_next_list_check(start + kListCheckInterval)
{
}

bool MicWatch::resting(Instant now) const
{
    // Before any attempt there is nothing to rest from, so this is false.
    return m_last_attempt && now - *m_last_attempt < kRestAfterReopen;
}

std::optional<MicWatch::Decision> MicWatch::supervise(Instant now, StreamHealth const& health, SelectedDevice::Choice const& choice, platform::AudioBackend& backend)
{
    // The checks run in order of priority: a new choice overrides the state of the old stream, and
    // a missing stream returns early because the later checks only make sense for an open one.
    if (choice.generation != m_generation)
        return Decision { ReopenReason::DeviceSelected, std::nullopt };
    if (!health.open) {
        if (!m_last_attempt || now - *m_last_attempt >= kNoStreamRetry)
            return Decision { ReopenReason::NoStream, std::nullopt };
        return std::nullopt;
    }
    if (health.lost)
        return Decision { ReopenReason::StreamError, std::nullopt };
    // Silence counts as a stall only if the latest wait timed out. A stream that has delivered
    // gets 1.5 s, one still starting gets 5 s.
    if (health.last_wait_timed_out && now - health.last_audio >= (health.delivered ? kStallAfterAudio : kStallBeforeAudio))
        return Decision { ReopenReason::Stalled, std::nullopt };
    // Reported on every call that gets this far until `begin_reopen` clears it.
    if (m_pending)
        return Decision { *m_pending, std::nullopt };
    if (now >= m_next_list_check)
        return check_devices(now, health, choice, backend);
    return std::nullopt;
}

std::optional<MicWatch::Decision> MicWatch::check_devices(Instant now, StreamHealth const& health, SelectedDevice::Choice const& choice, platform::AudioBackend& backend)
{
    // Set before the query, so a failed listing also waits a full second.
    m_next_list_check = now + kListCheckInterval;
    auto const devices = backend.input_devices();
    if (!devices)
        return std::nullopt;

    // Following the system default: when the default moves, stay on a device that still works.
    if (!health.on_selected && devices->default_id && *devices->default_id != health.device_id) {
        // A wait that did not time out counts as fresh by itself; otherwise the last audio must be
        // under 300 ms old.
        bool const fresh = !health.last_wait_timed_out || now - health.last_audio < kHealthyBufferAge;
        bool const healthy = input_device_listed(*devices, health.device_id) && !health.lost && !m_pending && health.delivered && fresh;
        if (!healthy)
            return Decision { ReopenReason::DefaultChanged, std::nullopt };
        // Remembering the announced default logs each move once rather than at every check.
        if (m_announced_default != devices->default_id) {
            log::info(kCaptureLogTarget, "microphone_default_moved_kept_current recording_from={}", health.device_id);
            m_announced_default = devices->default_id;
        }
    }

    if (!choice.device || health.on_selected)
        return std::nullopt;
    if (!input_device_listed(*devices, *choice.device)) {
        // Unplugging the chosen device clears its sightings and failures, so plugging it back in
        // earns four new tries.
        forget_return();
        return std::nullopt;
    }
    // The device must be listed in two checks in a row, so one that appears only briefly is not
    // opened.
    m_sightings = std::min(m_sightings + 1, kSightingsBeforeReturn);
    if (m_sightings < kSightingsBeforeReturn || m_return_tries >= kMaxReturnTries || (m_next_return_try && now < *m_next_return_try))
        return std::nullopt;
    // The current stream keeps running while the chosen device is tried.
    auto returned = open_named_input(backend, *choice.device);
    if (returned)
        return Decision { ReopenReason::SelectedReturned, std::move(*returned) };
    log::info(kCaptureLogTarget, "microphone_return_try_failed channel={} code={} detail={}", m_channel, error_code(returned.error()),
        error_detail(returned.error()));
    ++m_return_tries;
    // Failures 1 to 3 read entries 0 to 2 (2 s, 5 s, 10 s). The fourth has no entry and needs
    // none, as the limit above blocks further tries.
    if (m_return_tries <= kReturnRetryDelays.size())
        m_next_return_try = now + kReturnRetryDelays[m_return_tries - 1];
    return std::nullopt;
}

void MicWatch::forget_return()
{
    m_sightings = 0;
    m_return_tries = 0;
    m_next_return_try.reset();
}

void MicWatch::begin_reopen(ReopenReason reason, StreamHealth const& health)
{
    // A reopen after real audio, or for a new choice, starts an outage; the retries of one
    // outage are logged quietly so a missing device does not flood the log.
    m_outage_is_new = reason == ReopenReason::DeviceSelected || health.delivered || !m_in_outage;
    if (m_outage_is_new) {
        m_in_outage = true;
        m_outage_failure_logged = false;
        log::warn(kCaptureLogTarget, "microphone_reopening channel={} reason={}", m_channel, reopen_reason_name(reason));
    } else {
        // This branch is reached only without audio, so an open stream here was a silent attempt.
        // Opens that failed outright are counted in `reopen_failed`.
        if (health.open)
            ++m_failed_attempts;
        log::debug(kCaptureLogTarget, "microphone_reopening channel={} reason={}", m_channel, reopen_reason_name(reason));
    }
    m_pending.reset();
}

bool MicWatch::open_as_silent(ReopenReason reason, SelectedDevice::Choice const& choice, StreamHealth const& closed)
{
    // A new choice starts with a clean record, whatever the previous device did.
    if (choice.generation != m_generation) {
        forget_return();
        m_silent_count = 0;
    } else if (reason == ReopenReason::SelectedReturned) {
        // A returned device starts at 1, so a single silent close brings it to the limit of 2; a
        // newly chosen one needs two.
        m_silent_count = 1;
    } else if (closed.open && closed.on_selected && !closed.delivered) {
        ++m_silent_count;
    }
    return choice.device && m_silent_count >= kSilentOpensBeforeDefault;
}

void MicWatch::reopened(ReopenReason reason, MicStream const& stream)
{
    if (stream.on_selected && m_fallbacks != 0) {
        log::info(kCaptureLogTarget, "selected_device_back channel={} fallbacks={}", m_channel, m_fallbacks);
        m_fallbacks = 0;
    }
    auto const format = stream.format();
    if (m_outage_is_new)
        log::info(kCaptureLogTarget, "microphone_reopened channel={} reason={} sample_rate={} channels={} sample_format={} on_selected={}", m_channel,
            reopen_reason_name(reason), format.sample_rate, format.channels, platform::sample_format_name(format.sample_format), stream.on_selected);
    else
        log::debug(kCaptureLogTarget, "microphone_reopened channel={} reason={} on_selected={}", m_channel, reopen_reason_name(reason), stream.on_selected);
}

void MicWatch::reopen_failed(AppError const& error)
{
    ++m_failed_attempts;
    // One warning per outage; later failures only raise the count reported on recovery.
    if (m_outage_failure_logged)
        return;
    m_outage_failure_logged = true;
    log::warn(kCaptureLogTarget, "microphone_reopen_failed channel={} code={} detail={}", m_channel, error_code(error), error_detail(error));
}

void MicWatch::reopen_attempted(Instant now, std::uint64_t generation)
{
    m_last_attempt = now;
    m_next_list_check = now + kListCheckInterval;
    // From here on `supervise` no longer sees this choice as new.
    m_generation = generation;
}

void MicWatch::first_audio(bool on_selected)
{
    // Only audio from the chosen device clears its record. Clearing it for a fallback's audio
    // would restart the four return tries each time.
    if (on_selected) {
        forget_return();
        m_silent_count = 0;
    }
    if (m_failed_attempts > 0) {
        log::info(kCaptureLogTarget, "microphone_recovered channel={} failed_attempts={} on_selected={}", m_channel, m_failed_attempts, on_selected);
        m_failed_attempts = 0;
    }
    // The next reopen then counts as a new outage and is logged as a warning again.
    m_in_outage = false;
}

bool MicWatch::take_boundary()
{
    // True for the first call only; nothing here resets the flag.
    if (m_boundary_sent)
        return false;
    m_boundary_sent = true;
    return true;
}

}
