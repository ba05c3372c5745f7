#pragma once

// CPU time of processes and threads as Linux counts it in /proc, for the benchmarks that measure
// what running costs rather than how fast a call is.

#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace mervalo::bench {

// User plus system CPU time, in clock ticks, from a /proc stat file: of a process (with all its
// threads, those that have ended included) or of one thread.
inline std::uint64_t cpu_ticks(std::string const& stat_path)
{
    std::ifstream file(stat_path);
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto const after_name = stat.rfind(')');
    if (after_name == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(after_name + 2));
    std::string field;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    // Fields after the name start at the third (state); utime and stime are the 14th and 15th.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        if (index == 15)
            stime = std::stoull(field);
    }
    return utime + stime;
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
