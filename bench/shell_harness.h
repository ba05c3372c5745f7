#pragma once

// Shared by the shell's benchmarks: a GTK main loop driven until a condition holds. It blocks
// for the next event as the application's main loop does; a timer wakes it to check the limit.

#include <chrono>
#include <functional>

#include <glib.h>

namespace mervalo::bench {

inline bool spin_until(std::function<bool()> const& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    guint const wake = g_timeout_add(100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = true;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            held = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(wake);
    return held;
}

}
