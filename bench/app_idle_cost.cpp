// The whole application at rest, signed in: the CPU time of its process tree (the program and its
// web processes) and of the X server answering it, beside the bare WebKitGTK program that does the
// work the application must do at rest (bare_window.h: the same three windows, the uploader's five
// queue reads every 5 s answered by a message handler, the same memory-check period) on an X server
// of its own, both over the same minutes. Each X server serves only the one program, so its time is
// that program's. The figures are each side's time over the whole run: /proc counts it in ticks of
// 10 ms per process, a sixth of a 0.3% figure over a 20-second sample but a 36th over two minutes,
// and work that comes round less often than a sample (a 30-second timer) is counted whole. The run
// is also cut into samples, each measured on both at once, whose ratios give the spread
// (x_reference_low, x_reference_high). Also printed: where the application's time goes, by process
// and thread (keyed by thread id), as a share of one core over the whole run (threads that ended
// meanwhile are not listed). Memory at rest: each tree's proportional set size at the end of every
// sample (a line each on the standard error, to follow the growth over a long run), the last as the
// figure, with each program's by process. The reference leaves out what the application does at
// rest beyond that work: the core's main loop and detection, the pages' own timers and the tray.
// bench/app_idle_cost.sh starts and signs in the application and names what to measure:
// MERVALO_BENCH_APP_PID, MERVALO_BENCH_X_SERVER_PID, MERVALO_BENCH_REFERENCE_DISPLAY and
// MERVALO_BENCH_REFERENCE_X_SERVER_PID. MERVALO_BENCH_SECONDS shortens the two minutes.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bare_window.h"
#include "proc_cpu.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace mervalo;

// The application at rest costs at most this many times the bare program doing the same work.
constexpr double kGoalRatio = 1.5;
constexpr int kSamples = 6;
// Long enough for the reference's page to be shown and its processes to settle.
constexpr auto kSettle = 15s;

pid_t environment_pid(char const* name)
{
    char const* text = std::getenv(name);
    return text != nullptr ? static_cast<pid_t>(std::atoi(text)) : 0;
}

// A program's time and memory and its X server's time, and the program's threads by process.
struct Reading {
    std::uint64_t program { 0 };
    std::uint64_t x_server { 0 };
    double pss_mib { 0 };
    std::map<pid_t, double> pss_mib_by_process;
    std::map<pid_t, bench::ThreadTimes> threads;

    static Reading of(pid_t program, pid_t x_server)
    {
        Reading reading;
        for (auto const pid : bench::process_tree(program)) {
            reading.program += bench::cpu_ticks("/proc/" + std::to_string(pid) + "/stat", true);
            reading.threads[pid] = bench::thread_ticks(std::to_string(pid));
            reading.pss_mib_by_process[pid] = bench::pss_mib(pid);
            reading.pss_mib += reading.pss_mib_by_process[pid];
        }
        reading.x_server = bench::cpu_ticks("/proc/" + std::to_string(x_server) + "/stat");
        return reading;
    }
};

// A program's time and its X server's between two readings, as shares of one core.
struct Spent {
    double program { 0 };
    double x_server { 0 };

    static Spent between(Reading const& before, Reading const& after, std::chrono::steady_clock::duration wall)
    {
        auto const percent = [&](std::uint64_t earlier, std::uint64_t later) {
            return bench::percent_of_one_core(later > earlier ? later - earlier : 0, wall);
        };
        return { percent(before.program, after.program), percent(before.x_server, after.x_server) };
    }
    [[nodiscard]] double total() const { return program + x_server; }
};

// Where a program's time went between two readings: "process:pid/thread:tid" and its ticks.
std::map<std::string, std::uint64_t> ticks_by_thread(Reading const& before, Reading const& after)
{
    std::map<std::string, std::uint64_t> spent;
    for (auto const& [pid, threads] : after.threads) {
        auto const earlier = before.threads.find(pid);
        auto const process = fmt::format("{}:{}", bench::process_name(pid), pid);
        for (auto const& [thread, ticks] : bench::ticks_by_thread(earlier != before.threads.end() ? earlier->second : bench::ThreadTimes {}, threads))
            spent[process + "/" + thread] = ticks;
    }
    return spent;
}

pid_t start_bare_window(char const* display)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with("DISPLAY="))
            environment.emplace_back(*entry);
    }
    environment.push_back(std::string("DISPLAY=") + display);
    environment.push_back(std::string(bench::kBareWindowMode) + "=" + bench::kBareApplicationAtRest);
    environment.push_back("NO_AT_BRIDGE=1");
    std::vector<char*> pointers;
    for (auto& entry : environment)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO);
    char self[] = "/proc/self/exe";
    char* arguments[] = { self, nullptr };
    pid_t pid = 0;
    if (posix_spawn(&pid, self, &quiet, nullptr, arguments, pointers.data()) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&quiet);
    return pid;
}

void whole_application_at_rest(benchmark::State& state)
{
    auto const application = environment_pid("MERVALO_BENCH_APP_PID");
    auto const application_x = environment_pid("MERVALO_BENCH_X_SERVER_PID");
    auto const reference_x = environment_pid("MERVALO_BENCH_REFERENCE_X_SERVER_PID");
    char const* reference_display = std::getenv("MERVALO_BENCH_REFERENCE_DISPLAY");
    if (application == 0 || application_x == 0 || reference_x == 0 || reference_display == nullptr)
        return state.SkipWithError("run by bench/app_idle_cost.sh, which starts the application");
    char const* seconds_text = std::getenv("MERVALO_BENCH_SECONDS");
    auto const duration = std::chrono::seconds(seconds_text != nullptr ? std::atoi(seconds_text) : 120);

    auto const reference = start_bare_window(reference_display);
    if (reference == 0)
        return state.SkipWithError("the bare window did not start");
    std::this_thread::sleep_for(kSettle);
    for (auto _ : state) {
        std::vector<double> sample_ratios;
        auto const application_start = Reading::of(application, application_x);
        auto const reference_start = Reading::of(reference, reference_x);
        auto const run_started = std::chrono::steady_clock::now();
        Reading last_application = application_start;
        Reading last_reference = reference_start;
        auto sample_started = run_started;
        for (int sample = 0; sample < kSamples; ++sample) {
            std::this_thread::sleep_for(duration / kSamples);
            auto const application_after = Reading::of(application, application_x);
            auto const reference_after = Reading::of(reference, reference_x);
            auto const sample_ended = std::chrono::steady_clock::now();
            auto const wall = sample_ended - std::exchange(sample_started, sample_ended);
            auto const application_total = Spent::between(last_application, application_after, wall).total();
            auto const reference_total = Spent::between(last_reference, reference_after, wall).total();
            sample_ratios.push_back(reference_total > 0 ? application_total / reference_total : 0);
            fmt::print(stderr, "at {:.0f} s: application {:.1f} MiB, bare program {:.1f} MiB (PSS)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - run_started).count(), application_after.pss_mib,
                reference_after.pss_mib);
            last_application = application_after;
            last_reference = reference_after;
        }
        auto const wall = std::chrono::steady_clock::now() - run_started;
        state.SetIterationTime(std::chrono::duration<double>(wall).count());
        auto const spent_application = Spent::between(application_start, last_application, wall);
        auto const spent_reference = Spent::between(reference_start, last_reference, wall);
        auto const ratio = spent_reference.total() > 0 ? spent_application.total() / spent_reference.total() : 0;
        state.counters["app_pct"] = spent_application.total();
        state.counters["app_processes_pct"] = spent_application.program;
        state.counters["app_x_server_pct"] = spent_application.x_server;
        state.counters["bare_webkit_pct"] = spent_reference.total();
        state.counters["bare_webkit_processes_pct"] = spent_reference.program;
        state.counters["bare_webkit_x_server_pct"] = spent_reference.x_server;
        state.counters["x_reference"] = ratio;
        state.counters["x_reference_low"] = std::ranges::min(sample_ratios);
        state.counters["x_reference_high"] = std::ranges::max(sample_ratios);
        state.counters["x_goal"] = ratio / kGoalRatio;
        state.counters["app_pss_mib"] = last_application.pss_mib;
        state.counters["bare_webkit_pss_mib"] = last_reference.pss_mib;
        state.counters["x_reference_pss"] = last_reference.pss_mib > 0 ? last_application.pss_mib / last_reference.pss_mib : 0;
        for (auto const& [prefix, reading] : { std::pair { "app", &last_application }, std::pair { "bare_webkit", &last_reference } }) {
            for (auto const& [pid, mib] : reading->pss_mib_by_process)
                state.counters[fmt::format("{}_{}:{}_pss_mib", prefix, bench::process_name(pid), pid)] = mib;
        }
        // Where each side's time went, thread by thread over the whole run.
        for (auto const& [prefix, start, end] : { std::tuple { "app", &application_start, &last_application },
                 std::tuple { "bare_webkit", &reference_start, &last_reference } }) {
            for (auto const& [name, ticks] : ticks_by_thread(*start, *end))
                state.counters[fmt::format("{}_{}_pct", prefix, name)] = bench::percent_of_one_core(ticks, wall);
        }
    }
    ::kill(reference, SIGTERM);
    ::waitpid(reference, nullptr, 0);
}

}

BENCHMARK(whole_application_at_rest)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
