// The whole application at rest, signed in: the CPU time of its process tree (the program and its
// web processes) and of the X server answering it, beside a bare WebKitGTK window showing a small
// page on an X server of its own, both over the same two minutes. Each X server serves only the
// one program, so its time is that program's. Also printed: where the application's time goes,
// by process and thread, as a share of one core (threads that ended meanwhile are not listed).
// bench/app_idle_cost.sh starts and signs in the application and names what to measure:
// MERVALO_BENCH_APP_PID, MERVALO_BENCH_X_SERVER_PID, MERVALO_BENCH_REFERENCE_DISPLAY and
// MERVALO_BENCH_REFERENCE_X_SERVER_PID. MERVALO_BENCH_SECONDS shortens the two minutes.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bare_window.h"
#include "proc_cpu.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace mervalo;

constexpr double kGoalPercent = 0.15;
// Long enough for the reference's page to be shown and its processes to settle.
constexpr auto kSettle = 15s;

pid_t environment_pid(char const* name)
{
    char const* text = std::getenv(name);
    return text != nullptr ? static_cast<pid_t>(std::atoi(text)) : 0;
}

std::string process_name(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// A program's time and its X server's, and the program's by process and thread name.
struct Reading {
    std::uint64_t program { 0 };
    std::uint64_t x_server { 0 };
    std::map<std::string, std::uint64_t> threads;

    static Reading of(pid_t program, pid_t x_server)
    {
        Reading reading;
        for (auto const pid : bench::process_tree(program)) {
            reading.program += bench::cpu_ticks("/proc/" + std::to_string(pid) + "/stat", true);
            // Processes of one name (the windows' web processes) told apart by their id.
            auto const process = fmt::format("{}:{}", process_name(pid), pid);
            for (auto const& [thread, ticks] : bench::thread_ticks(std::to_string(pid)))
                reading.threads[process + "/" + thread] += ticks;
        }
        reading.x_server = bench::cpu_ticks("/proc/" + std::to_string(x_server) + "/stat");
        return reading;
    }
};

pid_t start_bare_window(char const* display)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with("DISPLAY="))
            environment.emplace_back(*entry);
    }
    environment.push_back(std::string("DISPLAY=") + display);
    environment.push_back(std::string(bench::kBareWindowMode) + "=1");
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
        auto const application_before = Reading::of(application, application_x);
        auto const reference_before = Reading::of(reference, reference_x);
        auto const started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(duration);
        auto const wall = std::chrono::steady_clock::now() - started;
        auto const application_after = Reading::of(application, application_x);
        auto const reference_after = Reading::of(reference, reference_x);
        state.SetIterationTime(std::chrono::duration<double>(wall).count());

        auto const percent = [&](std::uint64_t before, std::uint64_t after) {
            return bench::percent_of_one_core(after > before ? after - before : 0, wall);
        };
        auto const application_program = percent(application_before.program, application_after.program);
        auto const application_server = percent(application_before.x_server, application_after.x_server);
        auto const reference_program = percent(reference_before.program, reference_after.program);
        auto const reference_server = percent(reference_before.x_server, reference_after.x_server);
        auto const application_total = application_program + application_server;
        auto const reference_total = reference_program + reference_server;
        state.counters["app_pct"] = application_total;
        state.counters["app_processes_pct"] = application_program;
        state.counters["app_x_server_pct"] = application_server;
        state.counters["bare_webkit_pct"] = reference_total;
        state.counters["bare_webkit_processes_pct"] = reference_program;
        state.counters["bare_webkit_x_server_pct"] = reference_server;
        state.counters["x_reference"] = reference_total > 0 ? application_total / reference_total : 0;
        state.counters["x_goal"] = application_total / kGoalPercent;
        for (auto const& [name, ticks] : application_after.threads) {
            auto const spent = bench::ticks_between(application_before.threads, application_after.threads, name);
            if (spent > 0)
                state.counters[fmt::format("app_{}_pct", name)] = bench::percent_of_one_core(spent, wall);
        }
    }
    ::kill(reference, SIGTERM);
    ::waitpid(reference, nullptr, 0);
}

}

BENCHMARK(whole_application_at_rest)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
