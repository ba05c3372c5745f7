// The reference of the playback benchmark: a bare WebKitGTK window whose whole page is one button
// that plays a WAV file read through the application's own asset scheme, with the media element as
// the web view gives it. Started as `mervalo_playback_reference DATA_FOLDER WAV_FILE`.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/uri_schemes.h"

namespace {

// The page's asset address of a file: the path percent-encoded whole, as the page's own player
// encodes it.
std::string asset_url(std::string const& path)
{
    std::string encoded;
    for (unsigned char const c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            encoded += static_cast<char>(c);
        else
            encoded += fmt::format("%{:02X}", c);
    }
    return "mervalo-asset://localhost/" + encoded;
}

std::string page(std::string const& source)
{
    // The web view's media player takes no custom scheme (it loads http, https, blob and file
    // URLs only), so the page does what the application's page does with a recording it is handed
    // whole: the bytes, here fetched through the asset scheme, become a blob URL. Like the
    // application's player it loads nothing before the first press.
    return fmt::format(R"html(<!doctype html><html><body style="margin:0">
<audio id="audio" preload="none"></audio>
<button id="play" style="width:100vw;height:100vh;font-size:48px">play</button>
<script>
const audio = document.getElementById('audio');
fetch('{}').then((answer) => answer.blob()).then((wav) => {{
  audio.src = URL.createObjectURL(new Blob([wav], {{ type: 'audio/wav' }}));
}});
document.getElementById('play').onclick = () => {{ if (audio.paused) audio.play(); else audio.pause(); }};
</script></body></html>)html",
        source);
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: mervalo_playback_reference DATA_FOLDER WAV_FILE\n", stderr);
        return 2;
    }
    std::filesystem::path const data_folder = argv[1];
    std::string const wav = argv[2];
    gtk_init(&argc, &argv);
    auto* context = webkit_web_context_get_default();
    mervalo::shell::register_asset_scheme(context, [data_folder] { return std::optional(data_folder); });
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Playback reference");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The page stands where the application's own page stands, so the media is fetched from the same origin.
    webkit_web_view_load_html(view, page(asset_url(wav)).c_str(), "mervalo-app://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
