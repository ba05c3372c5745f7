// The reference of the playback benchmark: a bare WebKitGTK window whose whole page is one button
// that plays a WAV file with the media element as the web view gives it, from the shell's loopback
// playback source, as the application's player does. Started as `mervalo_playback_reference WAV_FILE`.

#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/playback_server.h"

namespace {

// Like the application's player, the page loads nothing before the first press.
std::string page(std::string const& set_source)
{
    return fmt::format(R"html(<!doctype html><html><body style="margin:0">
<audio id="audio" preload="none"></audio>
<button id="play" style="width:100vw;height:100vh;font-size:48px">play</button>
<script>
const audio = document.getElementById('audio');
{}
document.getElementById('play').onclick = () => {{ if (audio.paused) audio.play(); else audio.pause(); }};
</script></body></html>)html",
        set_source);
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: mervalo_playback_reference WAV_FILE\n", stderr);
        return 2;
    }
    mervalo::shell::PlaybackServer source;
    auto const url = source.serve(argv[1]);
    if (!url) {
        std::fputs("the playback source did not start\n", stderr);
        return 1;
    }
    gtk_init(&argc, &argv);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Playback reference");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The page stands where the application's own page stands, so the media is asked for from the same origin.
    webkit_web_view_load_html(view, page(fmt::format("audio.src = '{}';", *url)).c_str(), "mervalo-app://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
