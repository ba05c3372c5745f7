// Time from process start to the first paint of the main window's page, beside a bare WebKitGTK
// window loading a blank page. Each run starts a fresh process (this program again, in the mode
// that MERVALO_STARTUP_CHILD names) and waits for it to report its first painted frame on a
// pipe. The application's path is the one `run` takes up to the first paint: the declared
// configuration on its own thread, the toolkit, the shell with its three windows and the
// built-in interface, and the main window shown. Needs a display (Xvfb).

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/managed_commands.h"
#include "shell/app_context.h"
#include "shell/gtk_shell.h"
#include "shell/web_windows.h"
#include "shell_harness.h"

extern char** environ;

namespace {

using namespace mervalo;

constexpr char const* kChildMode = "MERVALO_STARTUP_CHILD";
constexpr char const* kReportFd = "MERVALO_STARTUP_FD";

// Reports the first frame painted after the page loaded: the second animation frame has been
// put on screen.
constexpr char const* kFirstPaintProbe = R"js(
requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.painted.postMessage('')));
)js";

void report_first_paints_of(WebKitUserContentManager* content)
{
    auto* probe = webkit_user_script_new(kFirstPaintProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
    webkit_user_content_manager_register_script_message_handler(content, "painted");
    g_signal_connect(content, "script-message-received::painted", G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) {
        auto const fd = std::atoi(std::getenv(kReportFd));
        [[maybe_unused]] auto const written = ::write(fd, "p", 1);
        std::_Exit(0);
    }), nullptr);
}

[[noreturn]] void run_application_child(int argc, char** argv)
{
    std::optional<shell::AppContext> context;
    std::thread([&] { context.emplace(shell::build_app_context(shell::configuration_files(), shell::interface_files()).value()); }).join();
    if (!shell::init_toolkit(argc, argv))
        std::_Exit(2);
    app::ManagedCommands commands;
    shell::GtkShell desktop(*context, commands, { std::nullopt, std::string(shell::kPageUrl) });
    report_first_paints_of(desktop.windows().find("main")->content);
    desktop.show_window("main");
    desktop.run_main_loop();
    std::_Exit(3);
}

[[noreturn]] void run_bare_child(int argc, char** argv)
{
    if (!gtk_init_check(&argc, &argv))
        std::_Exit(2);
    auto* content = webkit_user_content_manager_new();
    report_first_paints_of(content);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    std::_Exit(3);
}

// The child processes take over before the benchmark library sees the arguments.
[[maybe_unused]] bool const kChild = [] {
    auto const* mode = std::getenv(kChildMode);
    if (!mode)
        return false;
    int argc = 1;
    char arg0[] = "mervalo";
    char* args[] = { arg0, nullptr };
    char** argv = args;
    if (std::string_view(mode) == "application")
        run_application_child(argc, argv);
    run_bare_child(argc, argv);
}();

void measure(benchmark::State& state, char const* mode)
{
    if (!std::getenv("DISPLAY"))
        return state.SkipWithError("no display");
    std::vector<double> samples;
    for (auto _ : state) {
        int report[2];
        if (::pipe(report) != 0)
            return state.SkipWithError("no pipe");
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        environment.push_back(std::string(kChildMode) + "=" + mode);
        environment.push_back(std::string(kReportFd) + "=" + std::to_string(report[1]));
        environment.push_back("NO_AT_BRIDGE=1");
        std::vector<char*> env_pointers;
        for (auto& entry : environment)
            env_pointers.push_back(entry.data());
        env_pointers.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* child_args[] = { self, nullptr };

        auto const start = std::chrono::steady_clock::now();
        pid_t child = 0;
        if (posix_spawn(&child, self, nullptr, nullptr, child_args, env_pointers.data()) != 0)
            return state.SkipWithError("cannot start a process");
        ::close(report[1]);
        char painted = 0;
        auto const got = ::read(report[0], &painted, 1);
        auto const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::close(report[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (got != 1)
            return state.SkipWithError("the child never painted");
        state.SetIterationTime(elapsed);
        samples.push_back(elapsed * 1000);
    }
    std::ranges::sort(samples);
    state.counters["median_ms"] = samples[samples.size() / 2];
}

void bare_webkit_blank_page(benchmark::State& state)
{
    measure(state, "bare");
}

void mervalo_main_page(benchmark::State& state)
{
    measure(state, "application");
}

}

BENCHMARK(bare_webkit_blank_page)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(mervalo_main_page)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
