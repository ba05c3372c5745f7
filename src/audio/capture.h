#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "audio/audio_block.h"
#include "audio/audio_queue.h"
#include "audio/mic_permission.h"
#include "error/app_error.h"
#include "platform/audio_backend.h"
#include "platform/clock.h"

namespace mervalo::audio {

struct CaptureConfig {
    // The chosen device's name; none means the system default.
    std::optional<std::string> device_id;
    // The one process whose sound to capture; this platform always captures the whole system.
    std::optional<std::uint32_t> loopback_process_id;
    CaptureChannel channel { CaptureChannel::Microphone };
    // Which capture path runs; callers set it equal to `channel`.
    CaptureChannel source { CaptureChannel::Microphone };
    // The instant that sample 0 of the channel stands for, on the capture clock: a recording
    // gives both channels its start, so that sample N of either is the same moment. None: the
    // timeline begins with the first real audio.
    std::optional<platform::Clock::Instant> timeline_start {};
};

// Live statistics of one capture, written by its thread and read without a lock by anyone.
struct ChannelMeter {
    std::atomic<std::uint64_t> callbacks { 0 };
    // Values received from the device, interleaved, before conversion.
    std::atomic<std::uint64_t> real_samples { 0 };
    // 16 kHz samples of silence inserted into the timeline.
    std::atomic<std::uint64_t> synthetic_samples { 0 };
    std::atomic<std::uint64_t> idle_ms { 0 };
    std::atomic<std::uint32_t> level_milli { 0 };
    std::atomic<std::uint32_t> silent_seconds { 0 };
    // The device stream delivers real audio.
    std::atomic<bool> live { false };
    // Asked to capture one process, it records the whole system sound instead.
    std::atomic<bool> system_fell_back { false };
    // Not recording from the chosen device, or switched devices during this capture.
    std::atomic<bool> device_changed { false };
    std::atomic<bool> received_audio { false };

    [[nodiscard]] float level() const { return static_cast<float>(level_milli.load()) / 1000.0f; }
};

// The device the user chose for a running capture. The settings command replaces it while
// recording; the microphone capture notices the new generation and reopens on it.
class SelectedDevice {
public:
    struct Choice {
        std::optional<std::string> device;
        std::uint64_t generation { 0 };
    };

    explicit SelectedDevice(std::optional<std::string> device)
        : m_choice { std::move(device), 0 }
    {
    }

    [[nodiscard]] Choice current() const
    {
        std::lock_guard lock(m_mutex);
        return m_choice;
    }

    // An empty name means the system default. True when the choice changed.
    bool choose(std::string_view name)
    {
        std::optional<std::string> device;
        if (!name.empty())
            device.emplace(name);
        std::lock_guard lock(m_mutex);
        if (device == m_choice.device)
            return false;
        m_choice.device = std::move(device);
        ++m_choice.generation;
        return true;
    }

private:
    mutable std::mutex m_mutex;
    Choice m_choice; // Guarded by m_mutex.
};

// How capture threads pass time: the application waits for real, tests step a fake clock.
class CaptureClock {
public:
    virtual ~CaptureClock() = default;
    [[nodiscard]] virtual platform::Clock::Instant now() const = 0;
    virtual void sleep_for(std::chrono::nanoseconds) = 0;
    // The next buffer of the queue, waiting at most `timeout` for one.
    [[nodiscard]] virtual std::optional<platform::AudioBuffer> wait_buffer(platform::BufferQueue&, std::chrono::nanoseconds timeout) = 0;
};

class RealCaptureClock final : public CaptureClock {
public:
    platform::Clock::Instant now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
    std::optional<platform::AudioBuffer> wait_buffer(platform::BufferQueue& buffers, std::chrono::nanoseconds timeout) override
    {
        return buffers.wait_for(timeout);
    }
};

// What a capture needs from outside. Shared, because a capture thread that outlives its
// join limit keeps using them until it ends.
struct CaptureServices {
    std::shared_ptr<platform::AudioBackend> backend;
    std::shared_ptr<CaptureClock> clock { std::make_shared<RealCaptureClock>() };
    MicrophoneAccessCheck microphone_access { system_microphone_access };
};

// A running capture. Destroying it stops the thread and waits for it at most 2 seconds.
class CaptureHandle {
public:
    CaptureHandle(std::shared_ptr<ChannelMeter>, std::shared_ptr<std::atomic<bool>> pause, std::shared_ptr<SelectedDevice>,
        std::stop_source, std::jthread, std::shared_future<void> finished);
    CaptureHandle(CaptureHandle&&) noexcept = default;
    CaptureHandle& operator=(CaptureHandle&&) noexcept;
    ~CaptureHandle();

    [[nodiscard]] ChannelMeter const& meter() const { return *m_meter; }
    [[nodiscard]] std::shared_ptr<ChannelMeter const> shared_meter() const { return m_meter; }
    [[nodiscard]] SelectedDevice& selected() { return *m_selected; }
    void set_paused(bool paused) { m_pause->store(paused); }
    [[nodiscard]] bool paused() const { return m_pause->load(); }

    // Asks the thread to end; it notices within about 50 ms.
    void request_stop();
    // Stops the thread and waits for it at most `limit`. True when it ended in time (or had
    // ended already); false when it is still running, in which case it is left to end alone.
    bool join(std::chrono::milliseconds limit);
    [[nodiscard]] bool joinable() const { return m_thread.joinable(); }

private:
    std::shared_ptr<ChannelMeter> m_meter;
    std::shared_ptr<std::atomic<bool>> m_pause;
    std::shared_ptr<SelectedDevice> m_selected;
    std::stop_source m_stop;
    std::jthread m_thread;
    std::shared_future<void> m_finished;
};

struct CaptureContext;

// A capture whose thread is opening its device, so that a caller can open several at once.
class OpeningCapture {
public:
    OpeningCapture(std::shared_ptr<CaptureContext>, CaptureHandle, std::chrono::steady_clock::time_point spawned_at);

    // Waits until the device delivers (the system sound: until its stream is up), the opening
    // failed, or 7 seconds after the spawn; a capture that failed is stopped.
    [[nodiscard]] Result<CaptureHandle> wait() &&;

private:
    std::shared_ptr<CaptureContext> m_context;
    CaptureHandle m_handle;
    std::chrono::steady_clock::time_point m_spawned_at;
};

// Spawns the channel's capture thread, which opens the device; `wait` on the answer for the outcome.
[[nodiscard]] Result<OpeningCapture> launch_capture(CaptureConfig const&, AudioSender sender, CaptureServices const&);

// Starts the channel's capture thread and returns once its device delivers audio (at most 7
// seconds). Blocks sent to `sender` are 16 kHz mono on one continuous timeline.
[[nodiscard]] Result<CaptureHandle> start_capture(CaptureConfig const&, AudioSender sender, CaptureServices const&);

}
