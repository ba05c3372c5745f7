/*
 * Runs meeting detection on its own, without a core session or data folder. The stop signals are
 * blocked first because new threads inherit the mask, then the detection thread starts with a
 * console shell for its events, and the calling thread sleeps until a signal or the time limit.
 */
#include "mervalo-cli/watch_meetings.h"

#include <csignal>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "detection/detection_thread.h"
#include "mervalo-cli/console_shell.h"
#include "platform/clock.h"
#include "platform/linux/proc_process_list.h"
#include "platform/linux/x11_window_list.h"

namespace mervalo::cli {
namespace {

// Blocks the stop signals in every thread started from here on, so that only the wait below
// receives them.
sigset_t block_stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

void wait_for_stop(sigset_t const& signals, std::optional<std::chrono::seconds> duration)
{
    if (!duration) {
        int received = 0;
        sigwait(&signals, &received);
        return;
    }
    timespec const timeout { .tv_sec = static_cast<std::time_t>(duration->count()), .tv_nsec = 0 };
    // The result is ignored because a signal and a timeout both mean stop; a duration of zero
    // returns at once.
    sigtimedwait(&signals, nullptr, &timeout);
}

}

int watch_meetings(std::optional<std::chrono::seconds> duration)
{
    auto const stop_signals = block_stop_signals();
    platform::SystemClock clock;
    platform::ProcProcessList processes;
    platform::X11WindowList windows;
    ConsoleShell shell;
    detection::DetectionState state;
    detection::set_signed_in(state, true);
    // Declared after the objects it is given, so it is destroyed before them on return. The state
    // is marked signed in before the thread can read it.
    auto thread = detection::DetectionThread::start(state,
        {
            .clock = clock,
            .processes = processes,
            .windows = windows,
            .shell = shell,
            .read_setting = {},
            .active_recording_samples = {},
            .reveal_main_window = {},
        });
    if (!thread) {
        fmt::print(stderr, "mervalo-cli: {}\n", error_detail(thread.error()));
        return 1;
    }
    wait_for_stop(stop_signals, duration);
    return 0;
}

}
