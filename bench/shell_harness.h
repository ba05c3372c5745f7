#pragma once

// Shared by the shell's benchmarks: a GTK main loop driven until a condition holds.

#include <chrono>
#include <functional>
#include <thread>

#include <glib.h>

namespace mervalo::bench {

inline bool spin_until(std::function<bool()> const& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}
