// One detection scan (the windows on screen with their titles, and every running process's
// program), beside a bare lister doing the same listing once with plain Xlib calls and /proc
// reads: at rest, and the first one. Each counts its own CPU time and the X server's share of
// answering it, per scan.
// bench/detection_idle_cost.sh runs it on its private X display (with a few hundred windows and
// processes), naming the X server's pid in MERVALO_BENCH_X_SERVER_PID.

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "paired_timing.h"
#include "platform/linux/proc_process_list.h"
#include "platform/linux/x11_window_list.h"

namespace {

using namespace mervalo;

constexpr int kScans = 100;

// Where the kernel counts the X server's time on the CPU, in nanoseconds.
std::string x_server_schedstat()
{
    char const* pid = std::getenv("MERVALO_BENCH_X_SERVER_PID");
    return pid != nullptr ? std::string("/proc/") + pid + "/schedstat" : std::string();
}

std::uint64_t x_server_ns()
{
    std::ifstream file(x_server_schedstat());
    std::uint64_t ns = 0;
    file >> ns;
    return ns;
}

// The CPU microseconds a scan cost this thread and the X server, on average over kScans scans.
struct ScanCost {
    double own_us { 0 };
    double x_server_us { 0 };
};

template <typename Scan>
ScanCost cost_of(Scan&& scan)
{
    auto const x_before = x_server_ns();
    auto const spent = bench::measure([&] {
        for (int i = 0; i < kScans; ++i)
            scan();
    });
    auto const x_spent = x_server_ns() - x_before;
    return { spent.cpu * 1e6 / kScans, static_cast<double>(x_spent) / 1e3 / kScans };
}

// The bare lister: the client list of the root window, then each window's state and title, one
// request at a time; then every process's program.
class BareLister {
public:
    BareLister()
        : m_display(XOpenDisplay(nullptr))
    {
        if (m_display == nullptr)
            return;
        m_client_list = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
        m_name = XInternAtom(m_display, "_NET_WM_NAME", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    }
    ~BareLister()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    BareLister(BareLister const&) = delete;
    BareLister& operator=(BareLister const&) = delete;

    [[nodiscard]] bool ready() const { return m_display != nullptr; }

    std::size_t scan()
    {
        std::size_t found = 0;
        for (Window window : client_list()) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(m_display, window, &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            found += title(window).size();
        }
        return found + processes();
    }

private:
    std::vector<Window> client_list()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::vector<Window> windows;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), m_client_list, 0, 65536, False, XA_WINDOW, &type, &format, &count,
                &remaining, &data)
                == Success
            && data != nullptr) {
            auto const* ids = reinterpret_cast<unsigned long const*>(data);
            windows.assign(ids, ids + count);
        }
        if (data != nullptr)
            XFree(data);
        return windows;
    }

    std::string title(Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(m_display, window, m_name, 0, 1024, False, m_utf8, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr)
            text.assign(reinterpret_cast<char const*>(data), count);
        if (data != nullptr)
            XFree(data);
        return text;
    }

    static std::size_t processes()
    {
        std::size_t found = 0;
        DIR* proc = opendir("/proc");
        if (proc == nullptr)
            return 0;
        std::array<char, 4096> target {};
        while (dirent const* entry = readdir(proc)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            std::string const link = std::string("/proc/") + entry->d_name + "/exe";
            if (readlink(link.c_str(), target.data(), target.size()) > 0)
                ++found;
        }
        closedir(proc);
        return found;
    }

    Display* m_display;
    Atom m_client_list { None };
    Atom m_name { None };
    Atom m_utf8 { None };
};

void report(benchmark::State& state, ScanCost ours, ScanCost reference)
{
    double const ours_total = ours.own_us + ours.x_server_us;
    double const reference_total = reference.own_us + reference.x_server_us;
    state.counters["ours_us"] = ours_total;
    state.counters["ours_x_server_us"] = ours.x_server_us;
    state.counters["reference_us"] = reference_total;
    state.counters["reference_x_server_us"] = reference.x_server_us;
    state.counters["x_reference"] = ours_total / reference_total;
}

// A scan as the detection thread makes it at rest: the window list keeps what it read between
// scans, and the process list each process's program, so nothing has changed since the last one.
void steady_scan_beside_bare_lister(benchmark::State& state)
{
    BareLister bare;
    if (!bare.ready() || x_server_schedstat().empty())
        return state.SkipWithError("run by bench/detection_idle_cost.sh, on its X display");
    platform::X11WindowList windows;
    platform::ProcProcessList processes;
    for (auto _ : state) {
        auto const reference = cost_of([&] { benchmark::DoNotOptimize(bare.scan()); });
        auto const ours = cost_of([&] {
            benchmark::DoNotOptimize(processes.process_names());
            benchmark::DoNotOptimize(windows.visible_windows(platform::WindowOwners::Skip));
        });
        report(state, ours, reference);
    }
}

// The first scan, when nothing has been read yet: both sides connect to the X server and read
// every window and process.
void first_scan_beside_bare_lister(benchmark::State& state)
{
    if (!BareLister().ready() || x_server_schedstat().empty())
        return state.SkipWithError("run by bench/detection_idle_cost.sh, on its X display");
    for (auto _ : state) {
        auto const reference = cost_of([&] {
            BareLister bare;
            benchmark::DoNotOptimize(bare.scan());
        });
        auto const ours = cost_of([&] {
            platform::X11WindowList windows;
            platform::ProcProcessList processes;
            benchmark::DoNotOptimize(processes.process_names());
            benchmark::DoNotOptimize(windows.visible_windows(platform::WindowOwners::Skip));
        });
        report(state, ours, reference);
    }
}

}

BENCHMARK(steady_scan_beside_bare_lister)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(first_scan_beside_bare_lister)->Iterations(3)->Unit(benchmark::kMillisecond);
