#pragma once

// Supervision of the microphone capture: which trouble calls for reopening the input stream,
// and the bookkeeping of outages, fallbacks and returns to the chosen device around a reopen.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audio/capture.h"
#include "audio/microphone.h"

namespace mervalo::audio {

enum class ReopenReason : std::uint8_t {
    StreamError,
    Stalled,
    NoStream,
    DeviceSelected,
    DefaultChanged,
    SelectedReturned,
    RateDrift,
    BadSamples,
};

[[nodiscard]] std::string_view reopen_reason_name(ReopenReason);

// Bad samples and rate drift each reopen a device once; after that they are dealt with in
// place. One guard serves both, keyed by the device's id.
class OncePerDevice {
public:
    [[nodiscard]] bool first_time(std::string_view device);

private:
    // The device that had its one reopen.
    std::optional<std::string> m_device;
};

// The open stream as supervision sees it on one pass of the capture loop.
struct StreamHealth {
    bool open { false };
    bool lost { false };
    bool on_selected { false };
    std::string_view device_id;
    // Real audio arrived since the stream was opened.
    bool delivered { false };
    bool last_wait_timed_out { false };
    // The last real buffer's arrival, or the open (or resume) when none came since.
    platform::Clock::Instant last_audio;
};

class MicWatch {
public:
    using Instant = platform::Clock::Instant;

    MicWatch(std::string_view channel, Instant start, std::uint64_t generation);

    // Supervision rests for a while after each reopen attempt.
    [[nodiscard]] bool resting(Instant now) const;

    struct Decision {
        ReopenReason reason;
        // For a return to the chosen device: the stream already opened on it.
        std::optional<MicStream> returned;
    };
    // The first rule that holds picks the reason to reopen.
    [[nodiscard]] std::optional<Decision> supervise(Instant now, StreamHealth const&, SelectedDevice::Choice const&, platform::AudioBackend&);

    // A reason found while handling buffers, acted on at the next supervision.
    void set_pending(ReopenReason reason) { m_pending = reason; }
    [[nodiscard]] bool has_pending() const { return m_pending.has_value(); }
    [[nodiscard]] OncePerDevice& guard() { return m_guard; }

    // The reopen, step by step. `begin_reopen` logs it and tells whether a new outage starts.
    void begin_reopen(ReopenReason, StreamHealth const&);
    // Whether the chosen device should be skipped as silent for this open.
    [[nodiscard]] bool open_as_silent(ReopenReason, SelectedDevice::Choice const&, StreamHealth const& closed);
    [[nodiscard]] std::uint32_t& fallbacks() { return m_fallbacks; }
    void reopened(ReopenReason, MicStream const&);
    void reopen_failed(AppError const&);
    void reopen_attempted(Instant now, std::uint64_t generation);
    [[nodiscard]] std::uint64_t generation() const { return m_generation; }

    // The first real buffer after an open.
    void first_audio(bool on_selected);
    // Any real buffer: a later reopen must mark a chunk boundary again.
    void audio_arrived() { m_boundary_sent = false; }
    // Sends the boundary unless one went out since the last real buffer.
    [[nodiscard]] bool take_boundary();

private:
    [[nodiscard]] std::optional<Decision> check_devices(Instant now, StreamHealth const&, SelectedDevice::Choice const&, platform::AudioBackend&);
    void forget_return();

    std::string m_channel;
    std::optional<ReopenReason> m_pending;
    std::uint64_t m_generation { 0 };
    std::optional<Instant> m_last_attempt;
    Instant m_next_list_check;
    std::uint32_t m_failed_attempts { 0 };
    std::uint32_t m_fallbacks { 0 };
    std::uint32_t m_silent_count { 0 };
    std::uint32_t m_sightings { 0 };
    std::uint32_t m_return_tries { 0 };
    std::optional<Instant> m_next_return_try;
    std::optional<std::string> m_announced_default;
    bool m_boundary_sent { false };
    // An outage runs from the first reopen after real audio to the next real audio.
    bool m_in_outage { false };
    bool m_outage_is_new { false };
    bool m_outage_failure_logged { false };
    OncePerDevice m_guard;
};

}
