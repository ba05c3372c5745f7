// A page's call of a command, round trip from the page through the shell's message handler, the
// real dispatcher and command table on the application state, and back; for a cheap command
// (`app_version`) and for the snapshot the recording screens poll (`recording_snapshot`). Beside
// it in the same run, a bare WebKitGTK message handler that echoes on the main thread (the floor
// every WebKitGTK shell pays). Both run on a blocking GLib main loop, as the application's does;
// each call's time is the page's: it sends the next call as soon as the previous answer came.
// Needs a display (Xvfb).

#include <algorithm>
#include <array>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/managed_commands.h"
#include "commands/dispatcher.h"
#include "platform/linux/x11_window_list.h"
#include "shell/app_context.h"
#include "shell/gtk_shell.h"
#include "shell/web_windows.h"
#include "shell_harness.h"
#include "support/app_harness.h"

namespace {

using namespace mervalo;
using Clock = std::chrono::steady_clock;

constexpr int kCallsPerRun = 500;

std::span<std::uint8_t const> bytes(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

constexpr std::string_view kHarness = R"js(
window.callMany = async (post, count) => { for (let i = 0; i < count; i++) await post(); return count; };
)js";
constexpr std::string_view kPage = R"(<!doctype html><html><head><script src="/harness.js"></script></head><body></body></html>)";
std::array const kFiles {
    shell::EmbeddedFile { "/harness.js", bytes(kHarness), kHarness.size() },
    shell::EmbeddedFile { "/index.html", bytes(kPage), kPage.size() },
};
shell::EmbeddedFiles const kPageFiles { kFiles, shell::Compression::None };

void run_in_page(WebKitWebView* view, std::string const& body)
{
    bool done = false;
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            if (auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                g_object_unref(value);
            *static_cast<bool*>(data) = true;
        },
        &done);
    bench::spin_until([&] { return done; });
}

struct Fixture {
    platform::SystemClock clock;
    std::unique_ptr<test::AppHarness> app;
    app::ManagedCommands commands;
    std::unique_ptr<shell::AppContext> context;
    std::unique_ptr<shell::GtkShell> shell;
    WebKitWebView* bare = nullptr;
    bool ready = false;
};

void set_up(Fixture& made)
{
    int argc = 0;
    char** argv = nullptr;
    if (!shell::init_toolkit(argc, argv))
        return;
    made.context = std::make_unique<shell::AppContext>(shell::build_app_context(shell::configuration_files(), kPageFiles).value());
    made.shell = std::make_unique<shell::GtkShell>(*made.context, made.commands,
        shell::GtkShell::Options { std::nullopt, std::string(shell::kPageUrl) });
    made.app = std::make_unique<test::AppHarness>(made.clock, platform::system_file_system());
    made.commands.manage(std::make_shared<commands::Dispatcher>(
        commands::CommandContext { made.app->state, *made.shell, made.app->pool, platform::open_x11_window_list }, commands::build_command_table()));

    // The reference: a bare view whose handler answers on the main thread at once.
    auto* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::echo",
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) -> gboolean {
            webkit_script_message_reply_return_value(reply, value);
            return TRUE;
        }),
        nullptr);
    made.bare = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(made.bare));
    webkit_web_view_load_html(made.bare, fmt::format("<html><head><script>{}</script></head></html>", kHarness).c_str(), "about:blank");
    bench::spin_until([&] { return !webkit_web_view_is_loading(made.bare); });
    bench::spin_until([&] { return !webkit_web_view_is_loading(made.shell->windows().find("main")->view); });
    made.ready = true;
}

Fixture& fixture()
{
    static Fixture made;
    static bool const set = (set_up(made), true);
    (void)set;
    return made;
}

// Microseconds a call took, on average over a run of calls from the page.
double call_microseconds(WebKitWebView* view, std::string const& post)
{
    auto const body = fmt::format("return await window.callMany(() => {}, {});", post, kCallsPerRun);
    auto const start = Clock::now();
    run_in_page(view, body);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kCallsPerRun;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

std::string posted(std::string_view handler, std::string_view command)
{
    return fmt::format("window.webkit.messageHandlers.{}.postMessage({{ cmd: '{}', args: {{}} }})", handler, command);
}

// Runs of our calls alternate with runs of the reference's, so both see the same machine.
void invoke_beside_bare_webkit(benchmark::State& state, std::string_view command)
{
    auto& shared = fixture();
    if (!shared.ready)
        return state.SkipWithError("no display");
    auto* view = shared.shell->windows().find("main")->view;
    std::vector<double> ours;
    std::vector<double> reference;
    for (auto _ : state) {
        reference.push_back(call_microseconds(shared.bare, posted("echo", command)));
        ours.push_back(call_microseconds(view, posted("mervalo", command)));
        state.SetIterationTime(ours.back() / 1e6);
    }
    state.counters["ours_us"] = median(ours);
    state.counters["reference_us"] = median(reference);
    state.counters["x_reference"] = median(ours) / median(reference);
}

void app_version_beside_bare_webkit(benchmark::State& state) { invoke_beside_bare_webkit(state, "app_version"); }
void recording_snapshot_beside_bare_webkit(benchmark::State& state) { invoke_beside_bare_webkit(state, "recording_snapshot"); }

}

BENCHMARK(app_version_beside_bare_webkit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(recording_snapshot_beside_bare_webkit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
