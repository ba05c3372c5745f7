#pragma once

// The references of the whole application's benchmarks, bare WebKitGTK programs with nothing of
// ours in them. A benchmark program becomes one when it is started with MERVALO_BARE_WINDOW set,
// before the benchmark library sees its arguments:
// - "window" (start-up): one window with a web view that shows a small page, and nothing else.
// - "windows" (start-up): the application's window layout at start (config/windows.json): that
//   window and page shown, the widget and the detection window created hidden, their small pages
//   started once the main page has loaded, as the application starts them.
// - "at-rest" (idle): the work the application must do at rest and nothing more, in the same
//   window layout (config/windows.json: the main window shown, the widget and the detection window
//   created hidden, each with its own page) and with the same memory-check period: the main page
//   sends the uploader's five queue reads every 5 s through a script-message handler that answers
//   them, and the hidden pages wait.
// They keep WebKit's own painting, unless MERVALO_BARE_PAINTING is "application": then they paint
// as the application's windows do on this machine (src/shell/painting.h), which tells how much of
// a difference is the painting and how much is our pages.

#include <cstdlib>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/painting.h"

namespace mervalo::bench {

inline constexpr char const* kBareWindowMode = "MERVALO_BARE_WINDOW";
inline constexpr char const* kBareWindow = "window";
inline constexpr char const* kBareWindowsAtStart = "windows";
inline constexpr char const* kBareApplicationAtRest = "at-rest";
inline constexpr char const* kBarePainting = "MERVALO_BARE_PAINTING";

// Its page holds what the sign-in page's probe looks for.
inline constexpr char const* kBarePage = R"html(<!doctype html><html dir="rtl" lang="he"><body>
<main class="auth-screen"><h1>Mervalo</h1><button>כניסה</button></main></body></html>)html";

// The uploader's tick at rest: every 5 s, its queue reads one after another, each answered.
inline constexpr char const* kBareHomePage = R"html(<!doctype html><html dir="rtl" lang="he"><body>
<main><h1>Mervalo</h1><ul><li>פגישה</li></ul></main><script>
const read = () => window.webkit.messageHandlers.bare.postMessage({ cmd: 'pending_uploads', args: { limit: 50 } });
setInterval(async () => { for (let i = 0; i < 5; i++) await read(); }, 5000);
</script></body></html>)html";

// As the application's web context (src/shell/web_windows.cpp) checks its pages' memory.
inline constexpr double kBareMemoryCheckSeconds = 300;

inline void start_bare_toolkit()
{
    int argc = 1;
    char name[] = "bare-webkit";
    char* arguments[] = { name, nullptr };
    char** argv = arguments;
    if (!gtk_init_check(&argc, &argv))
        std::_Exit(2);
}

// A new view's settings: WebKit's own, or the application's painting when asked for.
inline WebKitSettings* bare_settings()
{
    auto* settings = webkit_settings_new();
    if (char const* painting = std::getenv(kBarePainting); painting && std::string_view(painting) == "application")
        shell::choose_painting(settings, shell::has_render_node());
    return settings;
}

inline WebKitWebView* bare_view(WebKitWebContext* context, WebKitUserContentManager* content)
{
    auto* settings = bare_settings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
        "settings", settings, nullptr));
    g_object_unref(settings);
    return view;
}

[[noreturn]] inline void run_bare_window()
{
    start_bare_toolkit();
    auto* content = webkit_user_content_manager_new();
    auto* view = bare_view(webkit_web_context_get_default(), content);
    g_object_unref(content);
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, kBarePage, "mervalo-bench://page/");
    gtk_widget_show_all(window);
    gtk_main();
    std::_Exit(3);
}

// A window of the layout with its own page (none yet when null), answering the page's messages
// at once.
inline GtkWidget* bare_window_of(WebKitWebContext* context, int width, int height, char const* page)
{
    auto* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare",
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) -> gboolean {
            auto* answer = jsc_value_new_from_json(jsc_value_get_context(message), R"({"ok":true,"value":[]})");
            webkit_script_message_reply_return_value(reply, answer);
            g_object_unref(answer);
            return TRUE;
        }),
        nullptr);
    auto* view = bare_view(context, content);
    g_object_unref(content);
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    if (page != nullptr)
        webkit_web_view_load_html(view, page, "mervalo-bench://page/");
    return window;
}

inline WebKitWebView* bare_view_of(GtkWidget* window) { return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))); }

[[noreturn]] inline void run_bare_windows_at_start()
{
    start_bare_toolkit();
    auto* context = webkit_web_context_new();
    auto* main = bare_window_of(context, 1440, 900, kBarePage);
    static GtkWidget* hidden[] = { bare_window_of(context, 338, 150, nullptr), bare_window_of(context, 520, 620, nullptr) };
    g_signal_connect(bare_view_of(main), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        for (auto* window : hidden)
            webkit_web_view_load_html(bare_view_of(window), kBarePage, "mervalo-bench://page/");
    }), nullptr);
    gtk_widget_show(main);
    gtk_main();
    std::_Exit(3);
}

[[noreturn]] inline void run_bare_application_at_rest()
{
    start_bare_toolkit();
    auto* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, kBareMemoryCheckSeconds);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
        webkit_website_data_manager_new_ephemeral(), "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    auto* main = bare_window_of(context, 1440, 900, kBareHomePage);
    gtk_window_maximize(GTK_WINDOW(main));
    gtk_widget_show(main);
    (void)bare_window_of(context, 338, 150, kBarePage);
    (void)bare_window_of(context, 520, 620, kBarePage);
    gtk_main();
    std::_Exit(3);
}

// Included once per program: the reference takes over when the mode is set.
[[maybe_unused]] inline bool const kBareWindowTakesOver = [] {
    char const* mode = std::getenv(kBareWindowMode);
    if (mode == nullptr)
        return false;
    if (std::string_view(mode) == kBareApplicationAtRest)
        run_bare_application_at_rest();
    if (std::string_view(mode) == kBareWindowsAtStart)
        run_bare_windows_at_start();
    run_bare_window();
}();

}
