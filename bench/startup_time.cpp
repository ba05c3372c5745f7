// Start-up of the application as a user starts it, until its sign-in page is on screen, beside a
// bare WebKitGTK window until its page is on screen, and beside a bare program with the
// application's three windows (the other two hidden, their pages started once the main page has
// loaded), which tells how much of the difference is the window layout rather than our code. The application is the built program itself,
// run with private user folders as a signed-out user who has started it before: its keyring entry,
// database, tray, detection, log file and the page's persistent store are all set up as they are
// every day. Both are watched by the same probe, a GTK module loaded into the process
// (bench/paint_probe), which reports the first frame holding the page's element. Each start is
// timed on the wall clock and in CPU time of the whole process tree (the web processes too), with
// the starts of the three taking turns, so that both see the same load. Needs a display and a
// Secret Service (the private services of the tests).

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bare_window.h"
#include "proc_cpu.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace mervalo;

constexpr int kStarts = 7;
// The sign-in page's actions; the loading screen before it has none.
constexpr char const* kSignInPage = "main.auth-screen button";

struct Start {
    double wall_ms { 0 };
    double cpu_ms { 0 };
    // The same CPU time by process name: the program, its web processes, its network process.
    std::map<std::string, double> cpu_ms_by_process;
};

double ticks_to_ms(std::uint64_t ticks)
{
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class Starter {
public:
    explicit Starter(std::filesystem::path const& home)
    {
        for (char** entry = environ; *entry; ++entry)
            m_environment.emplace_back(*entry);
        // A user's own folders, kept from one start to the next.
        for (auto const& [name, folder] : { std::pair { "HOME", "home" }, { "XDG_CONFIG_HOME", "config" },
                 { "XDG_DATA_HOME", "share" }, { "XDG_CACHE_HOME", "cache" }, { "XDG_STATE_HOME", "state" } }) {
            std::filesystem::create_directories(home / folder);
            m_environment.push_back(std::string(name) + "=" + (home / folder).string());
        }
        m_environment.push_back("NO_AT_BRIDGE=1");
        m_environment.push_back(std::string("GTK_MODULES=") + MERVALO_PAINT_PROBE);
        m_environment.push_back(std::string("MERVALO_PAINT_PROBE_SELECTOR=") + kSignInPage);
    }

    // Starts the program, waits for its page on screen and ends it; none when it never shows.
    // `bare_mode` names the bare program's mode (bare_window.h); none for the application.
    std::optional<Start> start(char const* program, char const* bare_mode = nullptr)
    {
        int report[2];
        if (::pipe(report) != 0)
            return std::nullopt;
        auto environment = m_environment;
        environment.push_back("MERVALO_PAINT_PROBE_FD=" + std::to_string(report[1]));
        if (bare_mode != nullptr)
            environment.push_back(std::string(bench::kBareWindowMode) + "=" + bare_mode);
        std::vector<char*> env_pointers;
        for (auto& entry : environment)
            env_pointers.push_back(entry.data());
        env_pointers.push_back(nullptr);
        std::string path = program;
        char* arguments[] = { path.data(), nullptr };

        // What the program prints stays out of the figures.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO);

        auto const started = std::chrono::steady_clock::now();
        pid_t child = 0;
        auto const spawned = posix_spawn(&child, program, &quiet, nullptr, arguments, env_pointers.data());
        posix_spawn_file_actions_destroy(&quiet);
        if (spawned != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return std::nullopt;
        }
        ::close(report[1]);
        char painted = 0;
        auto const got = ::read(report[0], &painted, 1);
        auto const wall = std::chrono::steady_clock::now() - started;
        auto const ticks = bench::process_tree_ticks_by_name(child);
        ::close(report[0]);
        // The application quits on a termination request as on its tray's quit; the next start
        // must not find it still holding its single-instance lock.
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (got != 1)
            return std::nullopt;
        Start measured { .wall_ms = std::chrono::duration<double, std::milli>(wall).count() };
        for (auto const& [name, process_ticks] : ticks) {
            measured.cpu_ms_by_process[name] = ticks_to_ms(process_ticks);
            measured.cpu_ms += ticks_to_ms(process_ticks);
        }
        return measured;
    }

private:
    std::vector<std::string> m_environment;
};

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void application_until_sign_in_page(benchmark::State& state)
{
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return state.SkipWithError("no display or no session bus with a Secret Service");
    test::TempDir home;
    Starter starter(home.path());
    char const* const self = "/proc/self/exe";
    // The first start sets the user's folders up (keyring entry, database, page store); it is
    // not timed, nor the bare window's first, which warms the web processes' files alike.
    if (!starter.start(MERVALO_APPLICATION) || !starter.start(self, bench::kBareWindow))
        return state.SkipWithError("a first start never showed its page");
    std::vector<Start> application;
    std::vector<Start> bare;
    std::vector<Start> bare_windows;
    for (auto _ : state) {
        for (int turn = 0; turn < kStarts; ++turn) {
            auto bare_start = starter.start(self, bench::kBareWindow);
            auto bare_windows_start = starter.start(self, bench::kBareWindowsAtStart);
            auto application_start = starter.start(MERVALO_APPLICATION);
            if (!bare_start || !bare_windows_start || !application_start)
                return state.SkipWithError("a start never showed its page");
            bare.push_back(std::move(*bare_start));
            bare_windows.push_back(std::move(*bare_windows_start));
            application.push_back(std::move(*application_start));
        }
    }
    auto const median_of = [](std::vector<Start> const& starts, auto figure) {
        std::vector<double> values;
        for (auto const& start : starts)
            values.push_back(figure(start));
        return median(values);
    };
    auto const wall = [](Start const& start) { return start.wall_ms; };
    auto const cpu = [](Start const& start) { return start.cpu_ms; };
    state.counters["application_ms"] = median_of(application, wall);
    state.counters["bare_webkit_ms"] = median_of(bare, wall);
    state.counters["x_reference_ms"] = median_of(application, wall) / median_of(bare, wall);
    state.counters["application_cpu_ms"] = median_of(application, cpu);
    state.counters["bare_webkit_cpu_ms"] = median_of(bare, cpu);
    state.counters["x_reference_cpu"] = median_of(application, cpu) / median_of(bare, cpu);
    state.counters["bare_three_windows_ms"] = median_of(bare_windows, wall);
    state.counters["bare_three_windows_cpu_ms"] = median_of(bare_windows, cpu);
    state.counters["x_three_windows_ms"] = median_of(application, wall) / median_of(bare_windows, wall);
    state.counters["x_three_windows_cpu"] = median_of(application, cpu) / median_of(bare_windows, cpu);
    // Where each side's CPU went, by process (medians of each process's own time).
    for (auto const& [side, starts] : { std::pair { "application", &application }, { "bare_webkit", &bare }, { "bare_three_windows", &bare_windows } }) {
        std::set<std::string> names;
        for (auto const& start : *starts)
            for (auto const& [name, _] : start.cpu_ms_by_process)
                names.insert(name);
        for (auto const& name : names) {
            state.counters[std::string(side) + "_cpu_ms:" + name] = median_of(*starts, [&](Start const& start) {
                auto const found = start.cpu_ms_by_process.find(name);
                return found != start.cpu_ms_by_process.end() ? found->second : 0.0;
            });
        }
    }
}

}

BENCHMARK(application_until_sign_in_page)->Iterations(1)->Unit(benchmark::kMillisecond);
