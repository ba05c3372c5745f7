#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mervalo::runtime {

// Runs jobs that may block for long (device waits, joins, dialogs, network) on threads of
// their own, so a caller never waits behind another caller's long job. Threads are started
// on demand, up to a limit, and then kept for later jobs.
class TaskPool {
public:
    using Job = std::move_only_function<void()>;

    explicit TaskPool(std::string thread_name, std::size_t max_threads = 64);
    // Waits for the jobs already running; jobs still queued are dropped.
    ~TaskPool();
    TaskPool(TaskPool const&) = delete;
    TaskPool& operator=(TaskPool const&) = delete;

    void spawn(Job);

private:
    void work(std::stop_token);

    std::string m_thread_name;
    std::size_t m_max_threads;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<Job> m_jobs;              // Guarded by m_mutex.
    std::size_t m_idle_threads { 0 };    // Guarded by m_mutex.
    std::vector<std::jthread> m_threads; // Guarded by m_mutex.
};

}
