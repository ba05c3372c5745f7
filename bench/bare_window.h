#pragma once

// The reference of the whole application's benchmarks: a window with a web view that shows a
// small page, and nothing else. A benchmark program becomes this window when it is started with
// MERVALO_BARE_WINDOW set, before the benchmark library sees its arguments.

#include <cstdlib>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace mervalo::bench {

inline constexpr char const* kBareWindowMode = "MERVALO_BARE_WINDOW";
// Its page holds what the sign-in page's probe looks for.
inline constexpr char const* kBarePage = R"html(<!doctype html><html dir="rtl" lang="he"><body>
<main class="auth-screen"><h1>Mervalo</h1><button>כניסה</button></main></body></html>)html";

[[noreturn]] inline void run_bare_window()
{
    int argc = 1;
    char name[] = "bare-webkit";
    char* arguments[] = { name, nullptr };
    char** argv = arguments;
    if (!gtk_init_check(&argc, &argv))
        std::_Exit(2);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, kBarePage, "mervalo-bench://page/");
    gtk_widget_show_all(window);
    gtk_main();
    std::_Exit(3);
}

// Included once per program: the window takes over when the mode is set.
[[maybe_unused]] inline bool const kBareWindowTakesOver = [] {
    if (std::getenv(kBareWindowMode) != nullptr)
        run_bare_window();
    return false;
}();

}
