#pragma once

// CPU time and memory of processes and threads as Linux counts them in /proc, for the benchmarks
// that measure what running costs rather than how fast a call is.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace mervalo::bench {

// The fields of a /proc stat file from the third (state) on, indexed by their number; empty when
// the file cannot be read.
inline std::map<int, std::string> stat_fields(std::string const& stat_path, int last)
{
    std::ifstream file(stat_path);
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::map<int, std::string> fields;
    auto const after_name = stat.rfind(')');
    if (after_name == std::string::npos)
        return fields;
    std::istringstream words(stat.substr(after_name + 2));
    std::string word;
    for (int index = 3; index <= last && words >> word; ++index)
        fields[index] = word;
    return fields;
}

// User plus system CPU time, in clock ticks, from a /proc stat file: of a process (with all its
// threads, those that have ended included) or of one thread. With `reaped`, a process's also
// counts its children that have ended and been waited for.
inline std::uint64_t cpu_ticks(std::string const& stat_path, bool reaped = false)
{
    auto fields = stat_fields(stat_path, 17);
    auto const number = [&](int index) -> std::uint64_t { return fields.contains(index) ? std::stoull(fields[index]) : 0; };
    // utime and stime are the 14th and 15th fields, cutime and cstime the 16th and 17th.
    return number(14) + number(15) + (reaped ? number(16) + number(17) : 0);
}

// A process and every process under it.
inline std::vector<pid_t> process_tree(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return {};
    while (dirent* entry = readdir(processes)) {
        auto const pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        auto fields = stat_fields(std::string("/proc/") + entry->d_name + "/stat", 4);
        if (fields.contains(4))
            parents[pid] = std::stoi(fields[4]);
    }
    closedir(processes);
    std::vector<pid_t> tree;
    for (auto const& [pid, parent] : parents) {
        for (pid_t ancestor = pid; ancestor > 1; ancestor = parents.contains(ancestor) ? parents[ancestor] : 0) {
            if (ancestor == root) {
                tree.push_back(pid);
                break;
            }
        }
    }
    return tree;
}

// The CPU ticks of a process and of every process under it, those that ended included.
inline std::uint64_t process_tree_ticks(pid_t root)
{
    std::uint64_t ticks = 0;
    for (auto const pid : process_tree(root))
        ticks += cpu_ticks("/proc/" + std::to_string(pid) + "/stat", true);
    return ticks;
}

// A process's name as the kernel keeps it (its first 15 characters).
inline std::string process_name(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The CPU ticks of a process tree by process, those that ended included, each process named by its
// name and its place among the processes of that name in the order they started ("name#1" for the
// first): a program's web processes share one name, and the first is the first window's.
inline std::map<std::string, std::uint64_t> process_tree_ticks_by_name(pid_t root)
{
    // The start time is the 22nd field of a process's stat file.
    std::map<std::string, std::set<std::pair<std::uint64_t, pid_t>>> started;
    for (auto const pid : process_tree(root)) {
        auto fields = stat_fields("/proc/" + std::to_string(pid) + "/stat", 22);
        started[process_name(pid)].emplace(fields.contains(22) ? std::stoull(fields[22]) : 0, pid);
    }
    std::map<std::string, std::uint64_t> ticks;
    for (auto const& [name, by_start] : started) {
        int place = 0;
        for (auto const& [_, pid] : by_start)
            ticks[name + "#" + std::to_string(++place)] = cpu_ticks("/proc/" + std::to_string(pid) + "/stat", true);
    }
    return ticks;
}

// One running thread's name and CPU ticks.
struct ThreadTime {
    std::string name;
    std::uint64_t ticks { 0 };
};

// A process's running threads (this process's by default) by thread id. Threads are keyed by id,
// not name: WebKit's and GLib's helper threads often carry their process's name, and summed by
// name their time would read as the main thread's.
using ThreadTimes = std::map<pid_t, ThreadTime>;

inline ThreadTimes thread_ticks(std::string const& process = "self")
{
    ThreadTimes threads;
    std::string const tasks_path = "/proc/" + process + "/task";
    DIR* tasks = opendir(tasks_path.c_str());
    if (tasks == nullptr)
        return threads;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string const task = tasks_path + "/" + entry->d_name;
        std::ifstream comm(task + "/comm");
        ThreadTime thread;
        std::getline(comm, thread.name);
        thread.ticks = cpu_ticks(task + "/stat");
        threads[static_cast<pid_t>(std::atoi(entry->d_name))] = thread;
    }
    closedir(tasks);
    return threads;
}

// The ticks one thread spent between two readings; a thread that started meanwhile counts from zero.
inline std::uint64_t ticks_between(ThreadTimes const& before, pid_t thread, ThreadTime const& after)
{
    auto const earlier = before.find(thread);
    auto const start = earlier != before.end() && earlier->second.name == after.name ? earlier->second.ticks : 0;
    return after.ticks > start ? after.ticks - start : 0;
}

// The ticks the threads of that name spent between two readings of `thread_ticks`, each thread
// against its own earlier reading.
inline std::uint64_t ticks_between(ThreadTimes const& before, ThreadTimes const& after, std::string const& name)
{
    std::uint64_t ticks = 0;
    for (auto const& [id, thread] : after) {
        if (thread.name == name)
            ticks += ticks_between(before, id, thread);
    }
    return ticks;
}

// The ticks each thread spent between two readings, keyed "name:id", for printing where time goes.
inline std::map<std::string, std::uint64_t> ticks_by_thread(ThreadTimes const& before, ThreadTimes const& after)
{
    std::map<std::string, std::uint64_t> spent;
    for (auto const& [id, thread] : after) {
        if (auto const ticks = ticks_between(before, id, thread); ticks > 0)
            spent[thread.name + ":" + std::to_string(id)] = ticks;
    }
    return spent;
}

inline double percent_of_one_core(std::uint64_t ticks, std::chrono::duration<double> wall)
{
    return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall.count();
}

// A process's proportional set size in MiB (its private memory plus its share of what it shares
// with others, so that a tree's processes add up); 0 when it cannot be read.
inline double pss_mib(pid_t pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with("Pss:"))
            return std::strtod(line.c_str() + 4, nullptr) / 1024.0;
    }
    return 0.0;
}

}
