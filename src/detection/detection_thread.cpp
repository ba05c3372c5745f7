/*
 * Runs detection passes on a thread of its own until a stop is requested. The context is moved
 * into the thread, but the state is only referenced and must outlive it. The loop waits first and
 * works second; a stop cuts the wait short but lets a running pass finish.
 */
#include "detection/detection_thread.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>

#include <pthread.h>

#include "log/log.h"

namespace mervalo::detection {
namespace {

// The kernel keeps 15 bytes of a thread's name.
void name_this_thread()
{
    // The 17 characters of kDetectionThreadName become "mervalo-detecti"; a longer name would be
    // refused, not shortened.
    std::string const name(kDetectionThreadName.substr(0, 15));
    pthread_setname_np(pthread_self(), name.c_str());
}

// False when the stop came first.
bool sleep_unless_stopped(std::stop_token const& stop, std::chrono::milliseconds span)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, so true means stopped. The mutex guards no shared
    // data; the wait merely needs one.
    return !wake.wait_for(lock, stop, span, [&] { return stop.stop_requested(); });
}

void run_loop(std::stop_token const& stop, DetectionState& state, DetectionContext const& context, std::chrono::milliseconds interval)
{
    name_this_thread();
    while (sleep_unless_stopped(stop, interval)) {
        // One bad pass must not end detection for the rest of the run.
        try {
            run_detection_pass(state, context);
        } catch (std::exception const& error) {
            log::warn("mervalo_lib::detection", "detection_pass_failed error={}", error.what());
        }
    }
}

}

Result<std::unique_ptr<DetectionThread>> DetectionThread::start(DetectionState& state, DetectionContext context, std::chrono::milliseconds interval)
{
    // The constructor is private, which puts it out of reach of std::make_unique.
    std::unique_ptr<DetectionThread> thread(new DetectionThread);
    try {
        thread->m_thread = std::jthread([&state, context = std::move(context), interval](std::stop_token stop) {
            run_loop(stop, state, context, interval);
        });
    } catch (std::system_error const&) {
        return fail(AppError::internal("detection thread"));
    }
    return thread;
}

}
