/*
 * Queues jobs and adds a thread only when the waiting jobs outnumber the idle threads. Workers
 * take jobs in order and run them with the lock released.
 */
#include "runtime/task_pool.h"

#include <pthread.h>

namespace mervalo::runtime {

TaskPool::TaskPool(std::string thread_name, std::size_t max_threads)
    : m_thread_name(std::move(thread_name))
    , m_max_threads(max_threads)
{
}

TaskPool::~TaskPool()
{
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.clear();
        // Moved out so that the joins below happen without m_mutex, which a worker needs again
        // when its job ends.
        threads = std::move(m_threads);
    }
    for (auto& thread : threads)
        thread.request_stop();
    threads.clear();
}

void TaskPool::spawn(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_idle_threads < m_jobs.size() && m_threads.size() < m_max_threads) {
            // A new thread counts as idle from here until work gives it a job.
            ++m_idle_threads;
            m_threads.emplace_back([this](std::stop_token stop) { work(stop); });
        }
    }
    m_wake.notify_one();
}

void TaskPool::work(std::stop_token stop)
{
    // Thread names are cut at 15 characters by the kernel.
    pthread_setname_np(pthread_self(), m_thread_name.substr(0, 15).c_str());
    std::unique_lock lock(m_mutex);
    while (m_wake.wait(lock, stop, [this] { return !m_jobs.empty(); })) {
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        --m_idle_threads;
        lock.unlock();
        job();
        lock.lock();
        ++m_idle_threads;
    }
}

}
