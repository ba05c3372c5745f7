#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "audio/audio_block.h"

namespace mervalo::audio {

// The recording's audio queue: unbounded, many senders (the capture threads), one receiver
// (the chunk writer). Senders never block, so a slow disk cannot stall a capture thread.
class AudioQueue {
public:
    void send(AudioBlock block)
    {
        {
            std::lock_guard lock(m_mutex);
            m_blocks.push_back(std::move(block));
        }
        m_ready.notify_one();
    }

    // The next block, or none when `timeout` passed with the queue empty.
    [[nodiscard]] std::optional<AudioBlock> receive_for(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, timeout, [this] { return !m_blocks.empty(); }))
            return std::nullopt;
        AudioBlock block = std::move(m_blocks.front());
        m_blocks.pop_front();
        return block;
    }

    // The next block if one is waiting; never blocks.
    [[nodiscard]] std::optional<AudioBlock> try_receive() { return receive_for(std::chrono::milliseconds(0)); }

    // Every block sent until `period` passed or `stop` was requested, in order. Blocks do not
    // cut the wait short: a receiver woken for each one costs the process a context switch per
    // block, which is most of what moving the audio costs.
    [[nodiscard]] std::deque<AudioBlock> collect_for(std::chrono::milliseconds period, std::stop_token const& stop)
    {
        std::unique_lock lock(m_mutex);
        m_stop_or_period.wait_for(lock, stop, period, [] { return false; });
        return std::exchange(m_blocks, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable_any m_stop_or_period;
    std::deque<AudioBlock> m_blocks; // Guarded by m_mutex.
};

using AudioSender = std::shared_ptr<AudioQueue>;

}
