#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace mervalo::shell {

// One worker thread that runs the pages' command calls in the order they arrived, so that a
// command never runs on (or blocks) the GTK main thread.
class CommandQueue {
public:
    CommandQueue();
    ~CommandQueue();
    CommandQueue(CommandQueue const&) = delete;
    CommandQueue& operator=(CommandQueue const&) = delete;

    void push(std::move_only_function<void()>);
    // Waits for the work in progress; work still queued is dropped.
    void stop();

private:
    void run(std::stop_token);

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<std::move_only_function<void()>> m_work; // Guarded by m_mutex.
    std::jthread m_worker;
};

}
