// A page's call of a small synchronous command, round trip from the page to the core and back,
// beside a bare WebKitGTK message handler that echoes on the main thread (the floor every
// WebKitGTK shell pays). Each call's time is the gap between the arrivals of consecutive calls
// at the core: the page sends the next call as soon as the previous answer reached it.
// Needs a display (Xvfb).

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_context.h"
#include "shell/gtk_shell.h"
#include "shell/web_windows.h"
#include "shell_harness.h"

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

// Records when each call arrives.
class ArrivalLog {
public:
    void arrived()
    {
        std::lock_guard lock(m_mutex);
        m_arrivals.push_back(Clock::now());
    }
    std::vector<double> gaps_in_microseconds()
    {
        std::lock_guard lock(m_mutex);
        std::vector<double> gaps;
        for (std::size_t i = 1; i < m_arrivals.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::micro>(m_arrivals[i] - m_arrivals[i - 1]).count());
        m_arrivals.clear();
        return gaps;
    }

private:
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_arrivals; // Guarded by m_mutex.
};

class VersionCommand final : public commands::CommandHandler {
public:
    explicit VersionCommand(ArrivalLog& log)
        : m_log(log)
    {
    }
    bool dispatch_invoke(std::string_view, nlohmann::json const&, commands::Responder respond) override
    {
        m_log.arrived();
        respond(commands::ok_reply("0.1.52"));
        return true;
    }

private:
    ArrivalLog& m_log;
};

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
    ArrivalLog log;
    VersionCommand commands { log };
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

    // The reference: a bare view whose handler answers on the main thread at once.
    auto* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::echo",
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer log) -> gboolean {
            static_cast<ArrivalLog*>(log)->arrived();
            webkit_script_message_reply_return_value(reply, value);
            return TRUE;
        }),
        &made.log);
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

void report(benchmark::State& state, std::vector<double> samples)
{
    std::ranges::sort(samples);
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
}

void measure(benchmark::State& state, WebKitWebView* view, std::string const& post)
{
    auto& shared = fixture();
    std::vector<double> samples;
    auto const body = fmt::format("return await window.callMany(() => {}, {});", post, kCallsPerRun);
    for (auto _ : state) {
        auto const start = Clock::now();
        run_in_page(view, body);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / kCallsPerRun);
        auto const gaps = shared.log.gaps_in_microseconds();
        samples.insert(samples.end(), gaps.begin(), gaps.end());
    }
    report(state, std::move(samples));
}

void bare_webkit_echo(benchmark::State& state)
{
    if (!fixture().ready)
        return state.SkipWithError("no display");
    measure(state, fixture().bare, "window.webkit.messageHandlers.echo.postMessage({ cmd: 'app_version', args: {} })");
}

void mervalo_invoke(benchmark::State& state)
{
    if (!fixture().ready)
        return state.SkipWithError("no display");
    measure(state, fixture().shell->windows().find("main")->view,
        "window.webkit.messageHandlers.mervalo.postMessage({ cmd: 'app_version', args: {} })");
}

}

BENCHMARK(bare_webkit_echo)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(mervalo_invoke)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
