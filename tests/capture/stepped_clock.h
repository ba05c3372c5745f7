#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/capture.h"

namespace mervalo::test {

// A capture clock whose time moves only when the capture thread waits or sleeps, by exactly
// the time it asked for, so a scenario of seconds runs in milliseconds and the same way every
// time. After each step the tick runs on the capture thread (to deliver the device's buffers
// that fell due). Time stops at the hold point: waits there pass for real, a millisecond each,
// without moving the clock, until the test moves the hold.
class SteppedCaptureClock final : public audio::CaptureClock {
public:
    using Instant = platform::Clock::Instant;

    explicit SteppedCaptureClock(Instant start)
        : m_now(start)
        , m_hold(start)
    {
    }

    Instant now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    void sleep_for(std::chrono::nanoseconds duration) override { advance(duration); }

    std::optional<platform::AudioBuffer> wait_buffer(platform::BufferQueue& buffers, std::chrono::nanoseconds timeout) override
    {
        if (auto buffer = buffers.try_take())
            return buffer;
        advance(timeout);
        return buffers.try_take();
    }

    // Set before the capture starts.
    void on_tick(std::function<void(Instant)> tick) { m_tick = std::move(tick); }

    void hold_at(Instant hold)
    {
        {
            std::lock_guard lock(m_mutex);
            m_hold = hold;
        }
        m_changed.notify_all();
    }

    // Waits (for real) until time reached the hold point.
    void wait_held()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_now >= m_hold; });
    }

private:
    void advance(std::chrono::nanoseconds duration)
    {
        Instant now;
        {
            std::unique_lock lock(m_mutex);
            if (m_now >= m_hold) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return;
            }
            m_now = std::min(m_now + duration, m_hold);
            now = m_now;
        }
        m_changed.notify_all();
        if (m_tick)
            m_tick(now);
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Instant m_now; // Guarded by m_mutex.
    Instant m_hold; // Guarded by m_mutex.
    std::function<void(Instant)> m_tick;
};

}
