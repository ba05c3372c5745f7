#pragma once

// Timing a measured run and its reference the same way, so their ratio can be reported.

#include <chrono>
#include <ctime>

namespace mervalo::bench {

// Wall and CPU time of one measured run; the machine may be shared, so both are reported.
struct Elapsed {
    double wall { 0.0 };
    double cpu { 0.0 };
};

inline double cpu_seconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The CPU time is this thread's, or with CLOCK_PROCESS_CPUTIME_ID the whole process's, for work
// that runs on threads of its own.
template <typename Work>
Elapsed measure(Work&& work, clockid_t clock = CLOCK_THREAD_CPUTIME_ID)
{
    auto const wall = std::chrono::steady_clock::now();
    double const cpu = cpu_seconds(clock);
    work();
    return { std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), cpu_seconds(clock) - cpu };
}

}
