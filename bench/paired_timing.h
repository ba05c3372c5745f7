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

inline double thread_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <typename Work>
Elapsed measure(Work&& work)
{
    auto const wall = std::chrono::steady_clock::now();
    double const cpu = thread_cpu_seconds();
    work();
    return { std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), thread_cpu_seconds() - cpu };
}

}
