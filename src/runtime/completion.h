#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace mervalo::runtime {

// Something that happens once on one thread and is waited for on another: a callback's end, a
// loop that has started. Signalled more than once, it stays signalled.
class Completion {
public:
    void signal()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_done; });
    }

    // False when the time ran out first.
    [[nodiscard]] bool wait(std::chrono::nanoseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_done; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done { false }; // Guarded by m_mutex.
};

}
