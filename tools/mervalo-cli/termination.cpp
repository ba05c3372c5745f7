#include "mervalo-cli/termination.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "mervalo-cli/core_session.h"

namespace mervalo::cli {

namespace {

struct CoreToFlush {
    std::mutex mutex;
    CoreSession* core { nullptr }; // Guarded by mutex.
};

// Outlives every caller: the waiting thread may wake while the process is being taken down.
CoreToFlush& core_to_flush()
{
    static CoreToFlush* const shared = new CoreToFlush;
    return *shared;
}

sigset_t termination_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

[[noreturn]] void wait_for_termination(sigset_t signals)
{
    int received = 0;
    while (sigwait(&signals, &received) != 0) { }
    auto& shared = core_to_flush();
    // Held to the end, so that the core is not taken down under the flush.
    shared.mutex.lock();
    if (shared.core)
        shared.core->flush_recording();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(128 + received);
}

}

void watch_termination_signals()
{
    auto const signals = termination_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(wait_for_termination, signals).detach();
}

void set_core_to_flush(CoreSession& core)
{
    auto& shared = core_to_flush();
    std::lock_guard lock(shared.mutex);
    shared.core = &core;
}

void take_down_core(std::unique_ptr<CoreSession> core)
{
    auto& shared = core_to_flush();
    std::lock_guard lock(shared.mutex);
    shared.core = nullptr;
    core.reset();
}

}
