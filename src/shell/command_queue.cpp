/*
 * Runs pieces of work one at a time on a single thread: push appends under the mutex and wakes the
 * worker, which takes the front piece.
 */
#include "shell/command_queue.h"

#include <pthread.h>

namespace mervalo::shell {

// The worker is the last member declared, so the mutex, condition and queue exist before its
// thread uses them.
CommandQueue::CommandQueue()
    : m_worker([this](std::stop_token stop) { run(std::move(stop)); })
{
    // Thread names have at most 15 characters; a longer one is refused and the thread keeps the program's.
    pthread_setname_np(m_worker.native_handle(), "mervalo-command");
}

CommandQueue::~CommandQueue()
{
    stop();
}

void CommandQueue::stop()
{
    m_worker.request_stop();
    m_wake.notify_all();
    // After an explicit stop the destructor's second call finds nothing to join.
    if (m_worker.joinable())
        m_worker.join();
}

void CommandQueue::push(std::move_only_function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void CommandQueue::run(std::stop_token stop)
{
    while (true) {
        std::move_only_function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [this] { return !m_work.empty(); }))
                return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        // Runs with the lock released, so the work itself may call push without deadlock.
        work();
    }
}

}
