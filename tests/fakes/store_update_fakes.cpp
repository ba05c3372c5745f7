/*
 * Answers store calls with results the test scripted and logs each call with its arguments.
 * Downloads and both kinds of install share `operate`, which logs first, then runs the test's
 * hook, then returns the answer.
 */
#include "fakes/store_update_fakes.h"

namespace mervalo::test {

using namespace store_update;

StoreResult<UpdateOffer> FakeStoreBackend::check_for_updates()
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back({ "check" });
    return offer;
}

StoreResult<bool> FakeStoreBackend::can_install_silently()
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back({ "can_install_silently" });
    return silent;
}

StoreResult<StoreOperationAnswer> FakeStoreBackend::download(ProgressCallback progress, CancelFlag cancel, std::chrono::seconds limit)
{
    return operate({ "download", limit }, progress, cancel, download_answer);
}

StoreResult<StoreOperationAnswer> FakeStoreBackend::install_silently(ProgressCallback progress, CancelFlag cancel, std::chrono::seconds limit)
{
    return operate({ "install_silently", limit }, progress, cancel, install_answer);
}

// Shares `install_answer` with the silent install; only the logged call, which also carries the
// parent window, tells them apart.
StoreResult<StoreOperationAnswer> FakeStoreBackend::install_with_store_ui(
    std::uint64_t parent_window, ProgressCallback progress, CancelFlag cancel, std::chrono::seconds limit)
{
    return operate({ "install_with_store_ui", limit, parent_window }, progress, cancel, install_answer);
}

StoreResult<bool> FakeStoreBackend::install_queue_busy()
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back({ "install_queue_busy" });
    // Answers are used up one per call; once they run out the queue counts as idle.
    if (queue_busy_answers.empty())
        return false;
    auto answer = queue_busy_answers.front();
    queue_busy_answers.pop_front();
    return answer;
}

std::vector<FakeStoreBackend::Call> FakeStoreBackend::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

StoreResult<StoreOperationAnswer> FakeStoreBackend::operate(
    Call call, ProgressCallback const& progress, CancelFlag const& cancel, StoreResult<StoreOperationAnswer> const& answer)
{
    {
        std::lock_guard lock(m_mutex);
        // Logged before the hook runs, so the hook already finds this operation in `calls`.
        m_calls.push_back(std::move(call));
    }
    // Runs without the lock, so the hook may call back into this object, report progress or wait
    // for a cancel without blocking other threads.
    if (during_operation)
        during_operation(progress, cancel);
    return answer;
}

}
