#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "platform/clock.h"
#include "util/enum_text.h"

namespace mervalo::platform {

// The device's own sample format, as reported in the stream-format log events.
enum class SampleFormat : std::uint8_t { F32, I16, U16 };

inline constexpr EnumText<SampleFormat> kSampleFormatNames[] = {
    { SampleFormat::F32, "f32" },
    { SampleFormat::I16, "i16" },
    { SampleFormat::U16, "u16" },
};

[[nodiscard]] constexpr std::string_view sample_format_name(SampleFormat format)
{
    return enum_text(kSampleFormatNames, format);
}

struct StreamFormat {
    std::uint32_t sample_rate { 0 };
    std::uint16_t channels { 0 };
    SampleFormat sample_format { SampleFormat::F32 };
};

// One device of one direction. It is chosen, stored and opened by `id`, the audio system's own
// unique name for it; `name` is only shown, and two devices may share it (two microphones of
// one model).
struct Device {
    std::string id;
    std::string name;
};

// Devices of one direction, in the audio system's order.
struct DeviceList {
    std::vector<Device> devices;
    // The id of the system's current default device of that direction; none when it has none.
    std::optional<std::string> default_id;

    // The device a stored choice names: the one with that id, else (a choice stored when
    // devices were chosen by what they are shown as) the one device shown by that name, when no
    // other shares it. None when there is no such device.
    [[nodiscard]] Device const* find(std::string_view choice) const
    {
        auto const by_id = std::ranges::find(devices, choice, &Device::id);
        if (by_id != devices.end())
            return &*by_id;
        auto const by_name = std::ranges::find(devices, choice, &Device::name);
        if (by_name == devices.end() || std::ranges::find(std::next(by_name), devices.end(), choice, &Device::name) != devices.end())
            return nullptr;
        return &*by_name;
    }
};

// One delivery of the device: interleaved samples as 32-bit floats, whatever the device's own
// format, and the monotonic instant at which the audio system handed them over.
struct AudioBuffer {
    std::vector<float> samples;
    Clock::Instant captured_at;
};

// The hand-over between the audio system's threads and a capture thread: bounded, and the
// producer never waits, so a late capture thread costs dropped buffers, never a stalled device.
// Nor does the producer wake the capture thread for every delivery: it takes what came at its
// next pass, and its passes come often enough for the level meters, while a wake-up for every
// delivery would cost more than everything the capture does with the audio. Each buffer carries
// its own capture instant, so the wait does not move it on the timeline. Only the stream's first
// buffer wakes it, since a capture that is starting waits for that one, and so does whoever
// started it.
class BufferQueue {
public:
    static constexpr std::size_t kCapacity = 256;

    // Drops the buffer when the queue is full or closed.
    void offer(AudioBuffer buffer)
    {
        bool first = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed || m_buffers.size() >= kCapacity)
                return;
            m_buffers.push_back(std::move(buffer));
            first = !std::exchange(m_offered, true);
        }
        if (first)
            m_changed.notify_all();
    }

    // The next buffer: one already waiting, else the first there after `timeout`. None when
    // there is none then, or the queue closed with nothing left.
    [[nodiscard]] std::optional<AudioBuffer> wait_for(std::chrono::nanoseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [this] { return !m_buffers.empty() || m_closed; });
        return take_locked();
    }

    [[nodiscard]] std::optional<AudioBuffer> try_take()
    {
        std::lock_guard lock(m_mutex);
        return take_locked();
    }

    // The stream is gone: no buffer will come any more.
    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }

    [[nodiscard]] bool closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed && m_buffers.empty();
    }

private:
    std::optional<AudioBuffer> take_locked()
    {
        if (m_buffers.empty())
            return std::nullopt;
        AudioBuffer buffer = std::move(m_buffers.front());
        m_buffers.pop_front();
        return buffer;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<AudioBuffer> m_buffers; // Guarded by m_mutex.
    bool m_closed { false }; // Guarded by m_mutex.
    bool m_offered { false }; // Guarded by m_mutex.
};

// A running capture stream. Destroying it stops the device.
class AudioStream {
public:
    virtual ~AudioStream() = default;

    [[nodiscard]] virtual StreamFormat format() const = 0;
    // The opened device's id (`Device::id`).
    [[nodiscard]] virtual std::string const& device_id() const = 0;
    // Set once the audio system reported the stream failed or its device vanished.
    [[nodiscard]] virtual bool lost() const = 0;
    // Set once the stream no longer records what it was opened for: the system-audio stream
    // after the user switched the default output to another device.
    [[nodiscard]] virtual bool superseded() const { return false; }
    [[nodiscard]] virtual BufferQueue& buffers() = 0;
};

// The computer's audio devices as the capture sees them.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Microphones: the audio system's inputs, without the monitors of its outputs.
    [[nodiscard]] virtual Result<DeviceList> input_devices() = 0;
    [[nodiscard]] virtual Result<DeviceList> output_devices() = 0;
    // Opens the input that a choice names (`DeviceList::find`).
    [[nodiscard]] virtual Result<std::unique_ptr<AudioStream>> open_input(std::string const& choice) = 0;
    // The sound the computer plays: the monitor of the output that is the default now, in the
    // output's own rate and channels. The stream never moves to another source: when the default output changes
    // it is superseded, and when its output goes away it is lost.
    [[nodiscard]] virtual Result<std::unique_ptr<AudioStream>> open_system_audio() = 0;
};

}
