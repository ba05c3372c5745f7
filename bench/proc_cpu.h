#pragma once

// CPU time of processes and threads as Linux counts it in /proc, for the benchmarks that measure
// what running costs rather than how fast a call is.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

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

// The CPU ticks of a process and of every process under it, those that ended included.
inline std::uint64_t process_tree_ticks(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return 0;
    while (dirent* entry = readdir(processes)) {
        auto const pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        auto fields = stat_fields(std::string("/proc/") + entry->d_name + "/stat", 4);
        if (fields.contains(4))
            parents[pid] = std::stoi(fields[4]);
    }
    closedir(processes);
    auto const in_tree = [&](pid_t pid) {
        for (int depth = 0; depth < 64 && pid > 1; ++depth, pid = parents.contains(pid) ? parents[pid] : 0) {
            if (pid == root)
                return true;
        }
        return false;
    };
    std::uint64_t ticks = 0;
    for (auto const& [pid, parent] : parents) {
        if (in_tree(pid))
            ticks += cpu_ticks("/proc/" + std::to_string(pid) + "/stat", true);
    }
    return ticks;
}

// CPU ticks of this process's running threads, summed by thread name.
inline std::map<std::string, std::uint64_t> thread_ticks()
{
    std::map<std::string, std::uint64_t> ticks;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return ticks;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string const task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        std::getline(comm, name);
        ticks[name] += cpu_ticks(task + "/stat");
    }
    closedir(tasks);
    return ticks;
}

// The ticks a thread of that name spent between two readings of `thread_ticks`.
inline std::uint64_t ticks_between(std::map<std::string, std::uint64_t> const& before, std::map<std::string, std::uint64_t> const& after,
    std::string const& name)
{
    auto const end = after.contains(name) ? after.at(name) : 0;
    auto const start = before.contains(name) ? before.at(name) : 0;
    return end > start ? end - start : 0;
}

inline double percent_of_one_core(std::uint64_t ticks, std::chrono::duration<double> wall)
{
    return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall.count();
}

}
