// The real shell under a display (Xvfb in CI): three windows with their pages, the pages' calls,
// the core's events, the schemes, the close of the main window and the start-up dialog.

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <spawn.h>
#include <unistd.h>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/process_events.h"
#include "http/loopback_server.h"
#include "shell/app_context.h"
#include "shell/gtk_shell.h"
#include "shell/main_thread.h"
#include "shell/page_requests.h"
#include "shell/uri_schemes.h"
#include "shell/web_windows.h"
#include "support/temp_dir.h"

namespace mervalo::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A view without a copy: the text must outlive the span, as the constants below do.
std::span<std::uint8_t const> bytes(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

// A page that records every event it hears and can call the shell.
constexpr std::string_view kHarness = R"js(
window.received = [];
window.addEventListener('mervalo:shell-event', (e) => window.received.push(e.detail));
// The shell answers with the reply's JSON text.
window.call = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.mervalo.postMessage({ cmd, args }));
)js";
// The harness is loaded in the head, so window.received and window.call exist before the body is
// parsed. The background #0a7e87 is the colour TheMainWindowShowsItsPage looks for on the screen,
// as the bytes 0a, 7e and 87; changing it here means changing it there.
constexpr std::string_view kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script src="/harness.js"></script></head>
<body style="margin:0;background:#0a7e87"><div id="root" style="height:100vh"></div></body></html>)html";
std::array const kTestPageFiles {
    EmbeddedFile { "/harness.js", bytes(kHarness), kHarness.size() },
    EmbeddedFile { "/index.html", bytes(kPage), kPage.size() },
};

// Spins the main loop until the condition holds; fails the test after a generous time.
bool spin_until(std::function<bool()> const& condition, std::chrono::seconds limit = 60s)
{
    // A steady clock, so that setting the system's time neither shortens nor extends the wait. The
    // condition is tried before the deadline, and one that already holds returns without a turn of
    // the loop.
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // Giving up just answers false. The test fails where the caller puts the call into an
        // EXPECT or ASSERT; a bare call goes on.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The iteration does not block: a condition may be changed by another thread without
        // waking the loop, and a blocking turn could then sleep past the deadline. The short sleep
        // keeps an idle wait from using a whole core.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs an async function body in the page and answers its result as JSON.
json run_in_page(WebKitWebView* view, std::string const& body)
{
    // The callback below is a plain C function and cannot capture, so its results come back
    // through a pointer to this struct.
    struct Outcome {
        bool done = false;
        std::string json_text = "null";
        std::string error;
    } outcome;
    // The body runs as an async function, so it may use await and its returned value is waited
    // for. The null world name selects the page's own script world, where the harness put
    // window.call and window.received.
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            if (auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
                // A body that returns nothing has no JSON text; json_text then keeps its initial
                // "null" and the caller gets a JSON null.
                if (auto* text = jsc_value_to_json(value, 0)) {
                    out->json_text = text;
                    g_free(text);
                }
                g_object_unref(value);
            } else {
                // An exception thrown by the body, or a promise it awaits that is rejected,
                // arrives here as its message.
                out->error = error->message;
                g_error_free(error);
            }
            out->done = true;
        },
        &outcome);
    // Both checks go on after a failure, so the caller still gets a JSON value to compare. The
    // body is printed to tell which script went wrong.
    EXPECT_TRUE(spin_until([&] { return outcome.done; })) << body;
    EXPECT_EQ(outcome.error, "") << body;
    return json::parse(outcome.json_text);
}

// The name and the arguments are written into the script as JSON, which quotes and escapes them.
// For app_version without arguments the body is: return await window.call("app_version", {});
json call(WebKitWebView* view, std::string_view command, json const& args = json::object())
{
    return run_in_page(view, fmt::format("return await window.call({}, {});", json(command).dump(), args.dump()));
}

// A few of the application's commands, answered the way the dispatcher answers.
class TestCommands final : public commands::CommandHandler {
public:
    // True means the command was taken and respond is called, now or later. False means the name
    // is unknown, which the page sees as "Command ... not found".
    bool dispatch_invoke(std::string_view name, json const& args, commands::Responder respond) override
    {
        // Once set, the flag stays set, so one command on the wrong thread at any point of the
        // suite is enough to fail the check in InvokeRoundTripsFromEveryWindow.
        if (on_main_thread())
            m_ran_on_main_thread = true;
        if (name == "app_version") {
            respond(commands::ok_reply("1.2.3"));
            return true;
        }
        // The worker gets its own copy of the arguments and takes respond over, because
        // dispatch_invoke has returned by the time it answers. Sending the arguments back shows
        // that they arrived unchanged.
        if (name == "get_setting") {
            // Answered later from another thread, as an asynchronous command is.
            m_workers.emplace_back([args, respond = std::move(respond)]() mutable {
                // Long enough for dispatch_invoke to have normally returned first, so that the
                // late answer is what gets tested.
                std::this_thread::sleep_for(5ms);
                respond(commands::ok_reply(args));
            });
            return true;
        }
        if (name == "set_setting") {
            respond(commands::error_reply(AppError::not_found()));
            return true;
        }
        return false;
    }

    std::atomic<bool> m_ran_on_main_thread { false };
    // Each jthread joins when it is destroyed, so destroying the commands waits for the answers
    // still under way.
    std::vector<std::jthread> m_workers;
};

class GtkShellTest : public ::testing::Test {
protected:
    // One shell serves the whole suite. What a test leaves behind, such as a shown window, an
    // entry in s_opened or the events in window.received, is there for the tests after it.
    static void SetUpTestSuite()
    {
        int argc = 0;
        char** argv = nullptr;
        // Without a display s_shell stays null, and SetUp then skips each test.
        if (!init_toolkit(argc, argv))
            return;
        auto context = build_app_context(configuration_files(), s_files).value();
        // One command that only the main window may call, to tell the windows' grants apart.
        context.permissions.revoke("pending_detection", "widget");
        // After this the name is granted to the main window alone. TestCommands does not know it
        // either, so the widget is told "not allowed by ACL" and the main window "not found",
        // which tells the two refusals apart.
        context.permissions.revoke("pending_detection", "detection");
        s_context = std::make_unique<AppContext>(std::move(context));
        s_commands = std::make_unique<TestCommands>();
        // The launch-at-login setting is kept in s_launch_at_login, so the tests change nothing in
        // the user's session. The link among the arguments has a scheme in capitals, which must
        // still be recognised.
        PluginHooks plugins {
            .launch_arguments = { "/usr/bin/mervalo", "--autostart", "MERVALO://meeting/7f0e" },
            .set_launch_at_login = [](bool enabled) -> Result<void> {
                s_launch_at_login = enabled;
                return {};
            },
            .launch_at_login_enabled = [] { return s_launch_at_login.load(); },
        };
        // Records the address instead of starting a browser.
        auto const open_url = [](std::string const& url) -> Result<void> {
            s_opened.push_back(url);
            return {};
        };
        s_shell = std::make_unique<GtkShell>(*s_context, *s_commands,
            GtkShell::Options { std::nullopt, std::string(kPageUrl), std::move(plugins), open_url });
        s_shell->on_close_requested([](std::string_view label) { return app::handle_window_close(*s_shell, label, app::TrayPresence::Present); });
        // The hidden windows start their pages after the main one.
        for (auto const* label : { "main", "widget", "detection" }) {
            auto* view = s_shell->windows().find(label)->view;
            // A view whose page has not been started is not loading either, so the address must be
            // there too; otherwise the wait would end before the page had begun.
            spin_until([&] { return webkit_web_view_get_uri(view) != nullptr && !webkit_web_view_is_loading(view); });
        }
    }

    // The reverse of the order of creation: the shell was built from the commands and the context,
    // so it goes first.
    static void TearDownTestSuite()
    {
        s_shell.reset();
        s_commands.reset();
        s_context.reset();
    }

    void SetUp() override
    {
        if (!s_shell)
            GTEST_SKIP() << "no display";
    }

    static WebKitWebView* view(std::string_view label) { return s_shell->windows().find(label)->view; }

    // Waits until the page has heard the event with the payload.
    static bool heard(std::string_view label, std::string_view event, json const& payload)
    {
        // Asks the page again on each turn until the event is there. window.received is not
        // emptied between tests, so an event equal to an earlier one would be found at once; a new
        // test should send a payload of its own.
        return spin_until([&] {
            auto const received = run_in_page(view(label), "return window.received;");
            return std::ranges::any_of(received, [&](json const& e) { return e["event"] == event && e["payload"] == payload; });
        }, 30s);
    }

    static inline EmbeddedFiles const s_files { kTestPageFiles, Compression::None };
    static inline std::unique_ptr<AppContext> s_context;
    static inline std::unique_ptr<TestCommands> s_commands;
    static inline std::unique_ptr<GtkShell> s_shell;
    static inline std::atomic<bool> s_launch_at_login { false };
    // What the shell handed to the system's browser; main thread.
    static inline std::vector<std::string> s_opened;
};

constexpr std::array kLabels { "main", "widget", "detection" };

TEST_F(GtkShellTest, EveryWindowIsCreatedHiddenAndKnowsItsLabel)
{
    for (auto const* label : kLabels) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(s_shell->windows().find(label)->window)));
        // The script tries to replace the shell's object with one labelled main. Had that worked,
        // the widget and the detection window would answer main. The try keeps the script going if
        // the assignment throws.
        auto const answer = run_in_page(view(label), "try { window.__MERVALO_SHELL__ = { label: 'main' }; } catch (e) {} "
                                                     "return window.__MERVALO_SHELL__.label;");
        EXPECT_EQ(answer, label) << "the page cannot change its label";
    }
}

TEST_F(GtkShellTest, InvokeRoundTripsFromEveryWindow)
{
    // Three ways of answering are covered: at once, later from another thread, and with a
    // command's own error.
    for (auto const* label : kLabels) {
        SCOPED_TRACE(label);
        EXPECT_EQ(call(view(label), "app_version"), json::parse(R"({"ok":true,"value":"1.2.3"})"));
        EXPECT_EQ(call(view(label), "get_setting", { { "key", "themePreference" } }),
            json::parse(R"({"ok":true,"value":{"key":"themePreference"}})"));
        EXPECT_EQ(call(view(label), "set_setting", { { "key", "k" }, { "value", "v" } }),
            json::parse(R"({"ok":false,"error":{"code":"not_found","hint":null}})"));
    }
    // Read after the last answer, so it covers the nine calls above as well as those of earlier
    // tests.
    EXPECT_FALSE(s_commands->m_ran_on_main_thread) << "commands never run on the GTK main thread";
}

TEST_F(GtkShellTest, RefusedCallsCarryTheShellsTexts)
{
    struct Row {
        std::string_view why;
        std::string_view label;
        std::string_view command;
        std::string_view message;
    };
    // The first three are refused by the window's permissions. The last two pass them and are
    // turned down because dispatch_invoke answered false.
    constexpr Row rows[] = {
        { "a name outside the permission", "main", "delete_everything", "Command delete_everything not allowed by ACL" },
        { "a shell command that is not granted", "widget", "plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL" },
        { "a command this window may not call", "widget", "pending_detection", "Command pending_detection not allowed by ACL" },
        { "a command the dispatcher does not know", "main", "pending_detection", "Command pending_detection not found" },
        { "a listed command without a handler", "detection", "recording_snapshot", "Command recording_snapshot not found" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        // A refusal by the shell carries a message, while a failing command carries an error
        // object with code and hint, as set_setting does above. A page can tell the two apart by
        // the key.
        EXPECT_EQ(call(view(row.label), row.command), json({ { "ok", false }, { "message", row.message } }));
    }
    // Posts a bare string past window.call, so the message has neither cmd nor args. It must still
    // be answered, and only the beginning of the text is compared.
    auto const malformed = run_in_page(view("main"), "return JSON.parse(await window.webkit.messageHandlers.mervalo.postMessage('text'));");
    EXPECT_EQ(malformed["ok"], false);
    EXPECT_TRUE(malformed["message"].get<std::string>().starts_with("invalid IPC message"));
}

TEST_F(GtkShellTest, ArgumentsOfTheWrongKindFallBackInsteadOfFailing)
{
    // The false comes from the calling window being hidden at this point; a test that leaves the
    // detection window shown would break this.
    EXPECT_EQ(call(view("detection"), "plugin:window|is_visible", { { "label", 5 } }), json::parse(R"({"ok":true,"value":false})"))
        << "a label that is no text means the calling window";
    // A url that is no text counts as empty, which is why the expected message ends in a blank.
    EXPECT_EQ(call(view("main"), "plugin:opener|open_url", { { "url", 7 } }), json::parse(R"({"ok":false,"message":"Not allowed to open url "})"));
    // The command itself is granted to the window; here it is the address that is refused.
    EXPECT_EQ(call(view("main"), "plugin:opener|open_url", { { "url", "file:///etc/passwd" } }),
        json::parse(R"({"ok":false,"message":"Not allowed to open url file:///etc/passwd"})"));
}

TEST_F(GtkShellTest, PagesReachTheDesktopPlugins)
{
    // The shape of a successful answer, so that the lines below name just the value.
    auto const ok = [](json value) { return json { { "ok", true }, { "value", std::move(value) } }; };
    EXPECT_EQ(call(view("main"), "plugin:deep-link|get_current"), ok(json::array({ "MERVALO://meeting/7f0e" })))
        << "the links among the launch arguments, in any letter case";

    // The order matters: the setting starts out false, is switched on from the main window, is
    // read as true from the widget, and is switched off again. The widget's answer shows that the
    // windows share one setting.
    EXPECT_EQ(call(view("main"), "plugin:autostart|is_enabled"), ok(false));
    EXPECT_EQ(call(view("main"), "plugin:autostart|enable"), ok(nullptr));
    EXPECT_EQ(call(view("widget"), "plugin:autostart|is_enabled"), ok(true));
    EXPECT_EQ(call(view("main"), "plugin:autostart|disable"), ok(nullptr));
    EXPECT_FALSE(s_launch_at_login);

    EXPECT_EQ(call(view("main"), "plugin:notification|is_permission_granted"), ok(true));
    // The notification is granted, so this refusal comes from checking the arguments: the options
    // have a body but no title.
    EXPECT_EQ(call(view("main"), "plugin:notification|notify", { { "options", { { "body", "no title" } } } }),
        json({ { "ok", false }, { "message", "invalid args `options` for command `notify`: a title is required" } }));
    // get_current of the same plugin was answered above; the permission is given per command, not
    // per plugin.
    EXPECT_EQ(call(view("main"), "plugin:deep-link|register", { { "protocol", "other" } }),
        json({ { "ok", false }, { "message", "Command plugin:deep-link|register not allowed by ACL" } }));
}

TEST_F(GtkShellTest, AnEventFromTheCoreReachesAllThreePages)
{
    // U+2028 may stand unescaped in JSON, yet older JavaScript took it for a line end inside a
    // string literal. The Hebrew text checks that the encoding survives the way into the page.
    json const payload { { "state", "recording" }, { "title", "פגישה \u2028 שבועית" } };
    // Emitted from a thread that is not the main one, as the core does. The main loop turns inside
    // heard meanwhile, and the thread is joined when the test ends.
    std::jthread core([&] { s_shell->emit("mervalo://recording-state", payload); });
    for (auto const* label : kLabels)
        EXPECT_TRUE(heard(label, "mervalo://recording-state", payload)) << label;
}

TEST_F(GtkShellTest, AWindowsBroadcastReachesEveryWindow)
{
    // Sent by the widget and expected in all three pages, the sender's own included.
    json const notice { { "meetingId", "6c1f0a52" } };
    EXPECT_EQ(call(view("widget"), "plugin:event|emit", { { "event", "mervalo://recording-stopped" }, { "payload", notice } }),
        json::parse(R"({"ok":true,"value":null})"));
    for (auto const* label : kLabels)
        EXPECT_TRUE(heard(label, "mervalo://recording-stopped", notice)) << label;
}

TEST_F(GtkShellTest, ClosingTheMainWindowHidesItAndSaysSo)
{
    auto* main = s_shell->windows().find("main")->window;
    // The windows start hidden, so the main one is shown first; otherwise the wait for it to be
    // hidden would succeed without the close having done anything.
    s_shell->show_window("main");
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_visible(GTK_WIDGET(main)); }));

    // Takes the same way as the title bar's close button: the window is asked through its delete
    // event, on a later turn of the loop, which is why the result is waited for.
    gtk_window_close(main);
    ASSERT_TRUE(spin_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(main)); }));
    EXPECT_NE(s_shell->windows().find("main"), nullptr) << "the window still exists";
    for (auto const* label : kLabels)
        EXPECT_TRUE(heard(label, "mervalo://hidden-to-tray", nullptr)) << label;
}

TEST_F(GtkShellTest, TheMainWindowShowsItsPage)
{
    auto* main = s_shell->windows().find("main")->window;
    s_shell->show_window("main");
    // Mapped rather than merely visible: a widget can be marked visible before it has a window on
    // the screen to paint into.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(main)); }));
    // The page's teal background, painted: wait for the view's first frames.
    run_in_page(view("main"), "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));");

    // Declared outside the condition, so that the picture that passed is still there to be saved.
    // Each new attempt releases the one before.
    GdkPixbuf* shot = nullptr;
    ASSERT_TRUE(spin_until([&] {
        g_clear_object(&shot);
        // The whole screen is captured, so the position the window was given does not matter.
        auto* root = gdk_get_default_root_window();
        shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
        if (!shot)
            return false;
        auto const width = gdk_pixbuf_get_width(shot);
        auto const height = gdk_pixbuf_get_height(shot);
        // Rows may be padded, so a row starts at y * stride and not at y * width * channels. Five
        // pixels of three channels, for example, fill 15 bytes of a 16-byte row.
        auto const stride = gdk_pixbuf_get_rowstride(shot);
        auto const channels = gdk_pixbuf_get_n_channels(shot);
        auto const* pixels = gdk_pixbuf_get_pixels(shot);
        long teal = 0;
        // Every fourth pixel of every fourth row is looked at, so each hit stands for 16 pixels.
        // Half the window is 1440 * 900 / 2 = 648000 pixels, so more than 40500 hits are needed.
        for (int y = 0; y < height; y += 4) {
            for (int x = 0; x < width; x += 4) {
                auto const* p = pixels + y * stride + x * channels;
                teal += p[0] == 0x0a && p[1] == 0x7e && p[2] == 0x87;
            }
        }
        // The window is 1440 x 900 of a 1920 x 1080 screen: most of it must be the page.
        return teal * 16 > 1440L * 900 / 2;
    }, 30s));
    // The picture goes to the folder named in the environment, or to the system's temporary folder
    // when none is named.
    auto const folder = std::filesystem::path(std::getenv("MERVALO_TEST_ARTIFACTS") ? std::getenv("MERVALO_TEST_ARTIFACTS")
                                                                                    : std::filesystem::temp_directory_path().c_str());
    std::filesystem::create_directories(folder);
    gdk_pixbuf_save(shot, (folder / "shell-main-window.png").c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    // Hidden again, as the tests after this one share the window.
    s_shell->hide_window("main");
}

TEST_F(GtkShellTest, PagesCarryTheDeclaredPolicyAdmittingThePlaybackSource)
{
    // The page fetches itself, since a script can read the headers of a response but not those its
    // own document came with.
    auto const answer = run_in_page(view("main"),
        "const r = await fetch('/index.html'); return [r.status, r.headers.get('content-security-policy'), r.headers.get('content-type')];");
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0], 200);
    EXPECT_EQ(answer[2], "text/html");
    // The one origin of this run's source, whose port the system chose.
    auto const policy = answer[1].get<std::string>();
    // The search finds the start of "media-src "; adding its 10 characters leads to the origin,
    // which runs up to the next blank.
    auto const origin_at = policy.find("media-src http://127.0.0.1:") + std::string_view("media-src ").size();
    auto const origin = policy.substr(origin_at, policy.find(' ', origin_at) - origin_at);
    // Putting the origin found into the declared policy must give the served policy exactly, so
    // nothing else in it may differ.
    EXPECT_EQ(policy, admit_media_origin(s_context->content_security_policy, origin));
    // Longer than the bare prefix means that a port follows, and a port of * would admit every
    // service on this machine.
    EXPECT_TRUE(origin.size() > std::string_view("http://127.0.0.1:").size() && !origin.ends_with('*')) << origin;
}

TEST_F(GtkShellTest, TheAssetSchemeServesThePlaybackFolderWithRanges)
{
    test::TempDir data;
    std::filesystem::create_directories(data / "playback");
    std::ofstream(data / "playback" / "meeting.wav") << "0123456789";
    std::ofstream(data / "mervalo.sqlite") << "database";

    // Doubled braces are fmt's way of writing a single one. encodeURIComponent turns the path's
    // slashes into %2F, so the whole path is one segment. The body is read for a success alone,
    // and an absent Content-Range arrives as null.
    auto const fetch = [](std::filesystem::path const& file, std::string_view range) {
        return run_in_page(view("main"), fmt::format(R"js(
            const r = await fetch('mervalo-asset://localhost/' + encodeURIComponent({}), {{ headers: {} }});
            return [r.status, r.status < 300 ? await r.text() : '', r.headers.get('content-range')];)js",
            json(file.string()).dump(), range.empty() ? "{}" : fmt::format("{{ Range: '{}' }}", range)));
    };
    // Holds as long as no earlier test has called set_asset_scope on the shared shell.
    EXPECT_EQ(fetch(data / "playback" / "meeting.wav", ""), json({ 403, "", nullptr })) << "nothing is served before set-up names the folder";

    s_shell->set_asset_scope(data / "playback");
    EXPECT_EQ(fetch(data / "playback" / "meeting.wav", ""), json({ 200, "0123456789", nullptr }));
    EXPECT_EQ(fetch(data / "playback" / "meeting.wav", "bytes=2-5"), json({ 206, "2345", "bytes 2-5/10" }));
    EXPECT_EQ(fetch(data / "playback" / "missing.wav", ""), json({ 404, "", nullptr }));
    EXPECT_EQ(fetch(data / "mervalo.sqlite", ""), json({ 403, "", nullptr }));
}

// A page of another origin: it records what it hears through an object of its own name.
constexpr std::string_view kForeignPage = R"html(<!doctype html><html><body><script>
window.heard = [];
window.__MERVALO_SHELL__ = { dispatch: (event) => window.heard.push(event) };
</script></body></html>)html";

// Counts its requests, so that a test can tell a navigation that was refused beforehand from one
// that was fetched and then dropped.
class ForeignPage {
public:
    ForeignPage()
    {
        // The route is in place before the server starts, so even the first request finds it.
        m_server.routes().Get("/", [this](auto const&, httplib::Response& response) {
            ++m_requests;
            response.set_content(std::string(kForeignPage), "text/html");
        });
        m_server.start();
    }
    [[nodiscard]] std::string url() const { return m_server.url("/"); }
    [[nodiscard]] int requests() const { return m_requests; }

private:
    test::LoopbackServer m_server { test::Transport::Http };
    // Atomic, because the server answers on a thread other than the one that reads the count.
    std::atomic<int> m_requests { 0 };
};

// Both parts are needed: a view that has finished loading may show another page, and one that
// still names our address may be under way.
bool shows_our_page(WebKitWebView* view)
{
    return spin_until([&] {
        char const* uri = webkit_web_view_get_uri(view);
        return !webkit_web_view_is_loading(view) && uri != nullptr && uri == kPageUrl;
    }, 30s);
}

// Lets the main loop run a while, so that a navigation that would start has started.
void settle()
{
    // The condition is just the time passing; what counts is that spin_until turns the main loop
    // meanwhile, which a plain sleep would not.
    auto const until = std::chrono::steady_clock::now() + 300ms;
    spin_until([&] { return std::chrono::steady_clock::now() > until; });
}

// The main page starts alone; the others wait for its first screen, marked by the page and then
// painted, or only as long as waiting makes sense, and every window ends up showing its page.
// (With the main window hidden they start when its page has loaded, as the suite's own windows do.)
TEST_F(GtkShellTest, TheOtherWindowsStartTheirPagesAfterTheMainPagesFirstScreen)
{
    auto const window = [](WebWindows& windows, char const* label) { return GTK_WIDGET(windows.find(label)->window); };
    struct Row {
        std::string_view why;
        // Whether the main page loads and paints first, its first screen unmarked.
        bool main_page_painted;
        std::function<void(WebWindows&)> end_wait;
        // Ten minutes are far beyond the 60 seconds spin_until allows, so in these rows it is the
        // event and not the timer that starts the other pages. The row in which nothing happens
        // sets one second instead.
        std::chrono::milliseconds wait = 10min;
    };
    Row const rows[] = {
        { "the main page marks its first screen", true,
            [](WebWindows& windows) { run_in_page(windows.find("main")->view, "document.documentElement.setAttribute('data-first-screen', '');"); } },
        { "the widget is shown over a recording started from the tray", true, [&](WebWindows& windows) { gtk_widget_show(window(windows, "widget")); } },
        { "the main window is hidden", true, [&](WebWindows& windows) { gtk_widget_hide(window(windows, "main")); } },
        { "the main page reloads", true, [](WebWindows& windows) { webkit_web_view_reload(windows.find("main")->view); } },
        { "the main page never marks", true, [](WebWindows&) {}, 1s },
        { "the main window is closed", false, [](WebWindows& windows) { windows.destroy("main"); } },
        { "the main page's process ends", false, [](WebWindows& windows) { webkit_web_view_terminate_web_process(windows.find("main")->view); } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        // Windows of its own for each row, because some rows destroy a window or end a web
        // process, which the suite's shared shell must not go through.
        WebWindows windows(std::nullopt);
        // Registered before the windows are created, since creating them already loads the main
        // page through this scheme.
        register_page_scheme(windows.context(), s_files, s_context->content_security_policy, [] { return std::nullopt; });
        windows.create(s_context->windows, kPageUrl, {}, [](std::string_view) { return std::string(); }, nullptr, row.wait);
        gtk_widget_show(window(windows, "main"));
        // A view has no address until its first load begins, so an address tells that the page was
        // started.
        auto const started = [&] {
            return webkit_web_view_get_uri(windows.find("widget")->view) && webkit_web_view_get_uri(windows.find("detection")->view);
        };
        EXPECT_FALSE(started());
        if (row.main_page_painted) {
            auto* main = windows.find("main")->view;
            ASSERT_TRUE(shows_our_page(main));
            run_in_page(main, "await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));");
            // With a wait of one second the others may rightly have started by now, so this is
            // checked for the long waits alone.
            if (row.wait >= 1min) {
                settle();
                EXPECT_FALSE(started()) << "the others wait for the first screen";
            }
        }
        // In the rows that do not wait for painting this happens right after the windows are
        // shown, while the main page may still be loading.
        row.end_wait(windows);
        EXPECT_TRUE(spin_until(started)) << "the others start";
        for (auto const* label : { "widget", "detection" })
            EXPECT_TRUE(shows_our_page(windows.find(label)->view)) << label;
    }
}

// The list belongs to the caller and is freed here; the windows in it do not.
std::size_t count_toplevels()
{
    auto* toplevels = gtk_window_list_toplevels();
    auto const count = g_list_length(toplevels);
    g_list_free(toplevels);
    return count;
}

TEST_F(GtkShellTest, NoWindowLeavesOurPage)
{
    ForeignPage const foreign;
    struct Row {
        std::string_view why;
        std::function<void(WebKitWebView*)> attempt;
    };
    auto const url = foreign.url();
    // Two attempts come from the page's script and two from loading an address into the view. The
    // decide-policy handler has to refuse them; AForeignPageGetsNothing blocks that handler, and
    // there the foreign page does load.
    Row const rows[] = {
        { "a script moves the page", [&](WebKitWebView* v) { run_in_page(v, fmt::format("location.href = {};", json(url).dump())); } },
        { "a script opens a window", [&](WebKitWebView* v) { run_in_page(v, fmt::format("window.open({});", json(url).dump())); } },
        { "a link dropped on the window", [&](WebKitWebView* v) { webkit_web_view_load_uri(v, url.c_str()); } },
        { "a file dropped on the window", [](WebKitWebView* v) { webkit_web_view_load_uri(v, "file:///etc/hostname"); } },
    };
    auto const windows_before = count_toplevels();
    for (auto const* label : kLabels) {
        for (auto const& row : rows) {
            SCOPED_TRACE(fmt::format("{}: {}", label, row.why));
            row.attempt(view(label));
            // Needed before the check below: right after the attempt the view still shows our
            // page, and the check would pass before a navigation had begun.
            settle();
            EXPECT_TRUE(shows_our_page(view(label))) << webkit_web_view_get_uri(view(label));
            // The address alone could outlive the page; a call that is answered shows that its
            // script and the bridge still work.
            EXPECT_EQ(call(view(label), "app_version"), json::parse(R"({"ok":true,"value":"1.2.3"})"));
        }
    }
    EXPECT_EQ(foreign.requests(), 0) << "nothing was fetched for a window";
    EXPECT_EQ(count_toplevels(), windows_before) << "no window was opened";
    // s_opened is not emptied here, so no earlier test may have left an address in it.
    EXPECT_TRUE(s_opened.empty()) << "no script hands a page to the browser";
}

TEST_F(GtkShellTest, ALinkTheUserFollowsOpensInTheBrowser)
{
    auto* main = s_shell->windows().find("main");
    s_shell->show_window("main");
    // The view has to be on the screen, because the click below is addressed to its GDK window.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(main->window)); }));
    struct Row {
        std::string_view why;
        std::string_view target;
    };
    constexpr Row rows[] = { { "in the window", "_self" }, { "in a new window", "_blank" } };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        // Emptied for each row, so that the wait below does not end on the previous row's address.
        s_opened.clear();
        // The link is fixed over the whole page, so the click at 40, 40 hits it wherever the
        // layout puts other things. The two animation frames let it be laid out before the click.
        run_in_page(main->view, fmt::format(R"js(
            const link = document.createElement('a');
            link.href = 'https://mervalo.example/terms?from=app';
            link.target = '{}';
            link.style = 'position:fixed;inset:0;display:block';
            link.id = 'terms';
            document.body.append(link);
            await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));)js", row.target));
        // A real press and release of the first button, as the user's click arrives.
        auto* target = gtk_widget_get_window(GTK_WIDGET(main->view));
        for (auto const type : { GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE }) {
            auto* event = gdk_event_new(type);
            // gdk_event_free releases the event's window, so the event must hold a reference of
            // its own.
            event->button.window = GDK_WINDOW(g_object_ref(target));
            event->button.x = 40;
            event->button.y = 40;
            event->button.button = 1;
            event->button.time = GDK_CURRENT_TIME;
            // A pointer event names the device it came from; the display's own pointer is used.
            gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
            // Handed straight to GTK, so the real pointer does not move. Unlike the script's
            // attempts in NoWindowLeavesOurPage, this counts as the user's action, and the link
            // goes to the browser.
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
        EXPECT_TRUE(spin_until([] { return !s_opened.empty(); }, 20s));
        // Exactly one address, with its query unchanged: a link handed over twice would fail too.
        EXPECT_EQ(s_opened, std::vector<std::string> { "https://mervalo.example/terms?from=app" });
        EXPECT_TRUE(shows_our_page(main->view));
        // The link covers the page, so left in place it would catch the next row's click and stay
        // for later tests.
        run_in_page(main->view, "document.getElementById('terms').remove();");
    }
    s_shell->hide_window("main");
}

// A document of another origin in one of our windows, as if a navigation had slipped past the
// policy: it is not told it runs in the shell, its calls are rejected, it hears no event and it
// cannot read the user's audio.
TEST_F(GtkShellTest, AForeignPageGetsNothing)
{
    ForeignPage const foreign;
    auto* widget = view("widget");
    // Finds the shell's handler by its signal alone. It is blocked, not disconnected, so that the
    // same handler can be put back to work below.
    auto const policy = g_signal_handler_find(widget, G_SIGNAL_MATCH_ID, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
        nullptr, nullptr, nullptr);
    // Zero means that no handler was found; without one there would be nothing to block and the
    // test would prove nothing.
    ASSERT_NE(policy, 0u);
    g_signal_handler_block(widget, policy);
    webkit_web_view_load_uri(widget, foreign.url().c_str());
    ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(widget) && webkit_web_view_get_uri(widget) == foreign.url(); }));

    // The page defines an object of the shell's name without a label, so null shows that the
    // shell's own object was not put in its place. The two catches turn a refusal into a word that
    // can be compared.
    auto const answer = run_in_page(widget, R"js(
        let call;
        try { call = await window.webkit.messageHandlers.mervalo.postMessage({ cmd: 'app_version', args: {} }); }
        catch (e) { call = 'rejected'; }
        let asset;
        try { asset = (await fetch('mervalo-asset://localhost/%2Ftmp%2Fany.wav')).status; } catch (e) { asset = 'refused'; }
        return { label: window.__MERVALO_SHELL__.label ?? null, call, asset };)js");
    EXPECT_EQ(answer, json({ { "label", nullptr }, { "call", "rejected" }, { "asset", "refused" } }));

    json const payload { { "state", "recording" } };
    // Sent to all windows. Waiting until the main page has heard it gives the delivery time to run
    // before the widget's list is expected to be empty.
    s_shell->emit("mervalo://recording-state", payload);
    EXPECT_TRUE(heard("main", "mervalo://recording-state", payload));
    EXPECT_EQ(run_in_page(widget, "return window.heard;"), json::array());

    // Put back before our page is loaded, so that the shared widget is guarded again for the tests
    // that follow.
    g_signal_handler_unblock(widget, policy);
    webkit_web_view_load_uri(widget, std::string(kPageUrl).c_str());
    ASSERT_TRUE(shows_our_page(widget));
    EXPECT_EQ(call(widget, "app_version"), json::parse(R"({"ok":true,"value":"1.2.3"})")) << "our page is answered again";
}

// A status-notifier watcher with one host, on a connection and thread of its own, as a desktop's
// panel keeps it: the shell asks it from the main thread and waits for the answer.
class StatusNotifierWatcher {
public:
    // Returns once the loop runs, so a test can ask for the tray as soon as the object exists.
    StatusNotifierWatcher()
        : m_thread([this] { serve(); })
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_running; });
    }
    // Quitting wakes the loop in its own thread. The jthread member is joined after this body, so
    // the name is given up and the connection closed by the time the object is gone.
    ~StatusNotifierWatcher()
    {
        g_main_loop_quit(m_loop);
    }

private:
    void serve()
    {
        auto* context = g_main_context_new();
        // Calls that arrive for the object registered below are dispatched on this thread's
        // context. On the main thread they would wait for the very thread that is asking.
        g_main_context_push_thread_default(context);
        auto* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // A private connection, not the process's shared one, so the shell's question really
        // travels over the bus. As a client of a message bus it also gets a name of its own there.
        auto* bus = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        auto* node = g_dbus_node_info_new_for_xml(R"(<node><interface name="org.kde.StatusNotifierWatcher">
            <property name="IsStatusNotifierHostRegistered" type="b" access="read"/></interface></node>)", nullptr);
        GDBusInterfaceVTable const vtable { nullptr,
            [](GDBusConnection*, char const*, char const*, char const*, char const*, GError**, gpointer) -> GVariant* {
                return g_variant_new_boolean(TRUE);
            },
            nullptr, {} };
        // The object is registered before the name is asked for, so that whoever sees the name can
        // already read the property. Without a bus both numbers stay 0 and are skipped in the
        // clean-up.
        auto object = bus ? g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr, nullptr) : 0;
        auto name = bus ? g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr) : 0;
        auto* loop = g_main_loop_new(context, FALSE);
        // Set before m_running is, under the mutex the constructor waits on, so the destructor is
        // sure to see the loop.
        m_loop = loop;
        // Ready once the loop runs, so that a quit cannot come before it.
        auto* started = g_idle_source_new();
        g_source_set_callback(started, [](gpointer self) -> gboolean {
            auto* watcher = static_cast<StatusNotifierWatcher*>(self);
            {
                // The block ends the lock before the waiting thread is woken, so that it does not
                // wake just to wait for the mutex.
                std::lock_guard lock(watcher->m_mutex);
                watcher->m_running = true;
            }
            watcher->m_ready.notify_all();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
        g_source_attach(started, context);
        g_source_unref(started);
        g_main_loop_run(loop);
        // Undone in the reverse order, and on this thread, whose context the registrations belong
        // to.
        if (name)
            g_bus_unown_name(name);
        if (object)
            g_dbus_connection_unregister_object(bus, object);
        g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_running = false; // Guarded by m_mutex.
    GMainLoop* m_loop = nullptr;
    // Declared last: the thread starts once the other members are constructed, and it is joined
    // before they are destroyed.
    std::jthread m_thread;
};

TEST_F(GtkShellTest, TheTrayCountsAsShownOnlyWhileAStatusNotifierHostRuns)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus (scripts/services/keyring.sh starts one)";
    // Expects a bus on which nothing else answers as a watcher.
    EXPECT_FALSE(s_shell->tray_host_present()) << "no panel on the test's bus";
    {
        StatusNotifierWatcher const watcher;
        // Owning a name is settled on a later turn of the watcher's loop, so the answer is waited
        // for. At the end of this block the watcher is gone, and the shell must notice that too.
        EXPECT_TRUE(spin_until([] { return s_shell->tray_host_present(); }, 20s));
    }
    EXPECT_TRUE(spin_until([] { return !s_shell->tray_host_present(); }, 20s));
}

TEST_F(GtkShellTest, TheStartupDialogAnswersRetryOnlyForItsFirstButton)
{
    struct Row {
        std::string_view why;
        int response;
        platform::StartupDialogAnswer answer;
    };
    // 1 and 2 are the responses of the dialog's buttons; GTK_RESPONSE_DELETE_EVENT is what GTK
    // reports when the dialog is closed by its window.
    constexpr Row rows[] = {
        { "the first button", 1, platform::StartupDialogAnswer::Retry },
        { "the second button", 2, platform::StartupDialogAnswer::Close },
        { "the dialog closed another way", GTK_RESPONSE_DELETE_EVENT, platform::StartupDialogAnswer::Close },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        std::optional<platform::StartupDialogAnswer> answer;
        std::atomic<bool> answered { false };
        // Asked from another thread: the shell shows the dialog on the main thread and waits.
        std::jthread asking([&] {
            // Written before the flag is set, and read by the test only after the thread has been
            // joined, so the answer needs no lock.
            answer = s_shell->ask_startup_retry("text");
            answered = true;
        });
        // The dialog runs a loop of its own on the main thread; the answer is given from there.
        struct Answering {
            int response;
        } answering { row.response };
        // Repeats every 20 ms, as the dialog comes up at some later moment. It also runs inside
        // the dialog's own loop, where the test's spin_until gets no turn.
        auto const source = g_timeout_add(20, [](gpointer data) -> gboolean {
            GList* toplevels = gtk_window_list_toplevels();
            GtkWidget* dialog = nullptr;
            for (auto* item = toplevels; item; item = item->next) {
                // The shell's windows are toplevels as well, so the dialog is known by its title.
                // A window without one gives null, which must not reach the string_view.
                if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))
                    && std::string_view(gtk_window_get_title(GTK_WINDOW(item->data)) ?: "") == "מרוולו לא הצליחה להיפתח")
                    dialog = GTK_WIDGET(item->data);
            }
            g_list_free(toplevels);
            if (dialog)
                gtk_dialog_response(GTK_DIALOG(dialog), static_cast<Answering*>(data)->response);
            return G_SOURCE_CONTINUE;
        }, &answering);
        auto const done = spin_until([&] { return answered.load(); });
        // The callback holds the address of answering, so it is removed before that goes out of
        // scope.
        g_source_remove(source);
        ASSERT_TRUE(done);
        asking.join();
        EXPECT_EQ(answer, row.answer);
    }
}


// The process's end, in a shell of its own, since the shared one cannot go through it.
// The exit is asked for while a command waits on the save dialog; answers how it went: 0 when
// the event loop ended without the user, 1 when it waited for the dialog to be answered.
int exit_while_a_save_dialog_waits()
{
    int argc = 0;
    char** argv = nullptr;
    // 2 stands for a process without a display, apart from the two outcomes of the exit itself.
    if (!init_toolkit(argc, argv))
        return 2;
    EmbeddedFiles const files { kTestPageFiles, Compression::None };
    auto const context = build_app_context(configuration_files(), files).value();
    TestCommands commands;
    GtkShell shell(context, commands, { std::nullopt, std::string(kPageUrl), {} });
    // Starts out holding a path, so that a dialog that was never answered is told apart from one
    // that answered no file.
    std::optional<std::filesystem::path> chosen = "not answered";
    // Asked from a thread of its own, as a command asks: the call waits for the dialog, which
    // needs the main loop below.
    std::jthread exporting([&] { chosen = shell.ask_save_path({ "meeting.wav", "WAV", { "wav" } }); });

    // Once the dialog shows, the process is asked to end, as a session's end asks it. A loop that
    // has not ended half a minute later has its dialog answered, so that the test fails rather
    // than hangs.
    struct Watch {
        GtkShell* shell;
        bool asked = false;
        int ticks = 0;
        bool answered_for_the_user = false;
    } watch { &shell };
    auto const source = g_timeout_add(50, [](gpointer data) -> gboolean {
        auto* watching = static_cast<Watch*>(data);
        GtkWidget* dialog = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (auto* item = toplevels; item; item = item->next) {
            // Known by its type, since the shell's own windows are in the list too.
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                dialog = GTK_WIDGET(item->data);
        }
        g_list_free(toplevels);
        // The exit is asked for once, at the first tick that sees the dialog. The ticks are
        // counted after that and while it still shows: 600 of 50 ms are 30 seconds.
        if (dialog && !watching->asked) {
            watching->asked = true;
            watching->shell->exit(0);
        } else if (dialog && ++watching->ticks > 600) {
            watching->answered_for_the_user = true;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        }
        return G_SOURCE_CONTINUE;
    }, &watch);
    auto const code = shell.run_main_loop();
    g_source_remove(source);
    // Joined before chosen is read. It also shows that the end of the loop released the waiting
    // command.
    exporting.join();
    if (watch.answered_for_the_user) {
        std::fputs("the exit waited until the save dialog was answered\n", stderr);
        return 1;
    }
    // The exit must have been asked for, the loop must have ended with the code 0 passed to exit,
    // and the dialog must have answered no file.
    if (!watch.asked || code != 0 || chosen) {
        std::fputs("the dialog did not show, or answered a file\n", stderr);
        return 1;
    }
    return 0;
}

// Run in a process of its own that ends without the leak check: GTK's file chooser grows GLib's
// table of quarks, whose first block GLib then abandons for good.
TEST(GtkShellExitTest, AnExitWhileASaveDialogWaitsEndsTheLoopWithoutTheUser)
{
    int argc = 0;
    char** argv = nullptr;
    if (!init_toolkit(argc, argv))
        GTEST_SKIP() << "no display";
    // This style starts the test program anew for the child. A plain fork would carry over the
    // toolkit's state without the threads that belong to it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(exit_while_a_save_dialog_waits()), ::testing::ExitedWithCode(0), "");
}

// The recording is flushed after the event loop has ended; a second termination signal (a
// session that insists, a second Ctrl-C) must not end the process half-way through that.
TEST(GtkShellExitTest, TerminationSignalsAfterTheLoopDoNotEndTheProcess)
{
    int argc = 0;
    char** argv = nullptr;
    if (!init_toolkit(argc, argv))
        GTEST_SKIP() << "no display";
    EmbeddedFiles const files { kTestPageFiles, Compression::None };
    auto const context = build_app_context(configuration_files(), files).value();
    TestCommands commands;
    GtkShell shell(context, commands, { std::nullopt, std::string(kPageUrl), {} });
    // Queued before the loop runs and carried out by it, so the signal arrives while the loop is
    // turning.
    post_to_main([] { std::raise(SIGTERM); });
    EXPECT_EQ(shell.run_main_loop(), 0) << "the first signal ends the loop like an exit";

    // Looked at, not raised again: were the default action back in place, raising the signal would
    // end the whole test program.
    for (auto const signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signal);
        // The function sigaction hides the type of the same name, hence the word struct. A null
        // new action makes the call below read the current one and change nothing.
        struct sigaction current { };
        ASSERT_EQ(sigaction(signal, nullptr, &current), 0);
        EXPECT_NE(current.sa_handler, SIG_DFL) << "the signal would end the process";
    }
}

// Starts an X server of the test's own, which the test can take away; answers its process.
std::optional<pid_t> start_private_display()
{
    // Xvfb picks a free display number itself and writes it, with a line end, to the descriptor
    // given after -displayfd. This pipe brings it back.
    int ready[2];
    if (::pipe(ready) != 0)
        return std::nullopt;
    auto const fd = std::to_string(ready[1]);
    char const* const arguments[] = { "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", nullptr };
    pid_t server = 0;
    auto const spawned = posix_spawnp(&server, "Xvfb", nullptr, nullptr, const_cast<char* const*>(arguments), environ);
    ::close(ready[1]);
    std::string number;
    char digit = 0;
    // Reads one byte at a time up to the line end. The parent has closed its own writing end, so a
    // server that dies early ends the reading instead of leaving it waiting. The answer 7 becomes
    // the display :7.
    while (spawned == 0 && ::read(ready[0], &digit, 1) == 1 && digit != '\n')
        number += digit;
    ::close(ready[0]);
    if (spawned != 0 || number.empty())
        return std::nullopt;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return server;
}

// Under X11 the session's end takes the display away, often before any signal comes. The exit
// handlers (the recording's flush) must still run before the process ends.
int lose_the_display()
{
    // Comes before init_toolkit, which connects to whatever DISPLAY names at that moment.
    auto const server = start_private_display();
    if (!server)
        return 2;
    int argc = 0;
    char** argv = nullptr;
    if (!init_toolkit(argc, argv)) {
        ::kill(*server, SIGTERM);
        return 2;
    }
    EmbeddedFiles const files { kTestPageFiles, Compression::None };
    auto const context = build_app_context(configuration_files(), files).value();
    TestCommands commands;
    GtkShell shell(context, commands, { std::nullopt, std::string(kPageUrl), {} });
    // Writes to stderr, where the parent process looks for this text.
    shell.on_display_lost([] { std::fputs("the exit handlers ran\n", stderr); });
    // Taken away from inside the loop, so the connection breaks while the shell is running, as at
    // a session's end.
    post_to_main([server] { ::kill(*server, SIGTERM); });
    shell.run_main_loop();
    // Reached if the loop returns. The process is expected to end before that, so 3 makes the test
    // fail.
    return 3;
}

TEST(GtkShellExitTest, ALostDisplayRunsTheExitHandlersBeforeTheProcessEnds)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both the exit code 1 and the handler's text are required: a process that ends without
    // running the handlers fails, and so do the codes 2 and 3.
    EXPECT_EXIT(std::_Exit(lose_the_display()), ::testing::ExitedWithCode(1), "the exit handlers ran");
}
}
}
