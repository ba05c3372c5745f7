// The reference of the playback benchmark: a bare WebKitGTK window whose whole page is one button
// that plays a WAV file with the media element as the web view gives it, by one of the
// application's two roads: "blob", the file read whole through the asset scheme and played from a
// blob URL (a recording handed to the page inline), or "source", played from the shell's loopback
// playback source. Started as `mervalo_playback_reference DATA_FOLDER WAV_FILE blob|source`.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/playback_server.h"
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

// The web view's media player takes no custom scheme, so the bytes fetched through the asset
// scheme become a blob URL, as the application's page makes one of a recording handed over inline.
std::string blob_source(std::string const& asset)
{
    return fmt::format(R"js(fetch('{}').then((answer) => answer.blob()).then((wav) => {{
  audio.src = URL.createObjectURL(new Blob([wav], {{ type: 'audio/wav' }}));
}});)js",
        asset);
}

}

int main(int argc, char** argv)
{
    if (argc != 4 || (std::string_view(argv[3]) != "blob" && std::string_view(argv[3]) != "source")) {
        std::fputs("usage: mervalo_playback_reference DATA_FOLDER WAV_FILE blob|source\n", stderr);
        return 2;
    }
    std::filesystem::path const data_folder = argv[1];
    std::string const wav = argv[2];
    mervalo::shell::PlaybackServer source;
    std::string set_source = blob_source(asset_url(wav));
    if (std::string_view(argv[3]) == "source") {
        auto const url = source.serve(wav);
        if (!url) {
            std::fputs("the playback source did not start\n", stderr);
            return 1;
        }
        set_source = fmt::format("audio.src = '{}';", *url);
    }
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
    webkit_web_view_load_html(view, page(set_source).c_str(), "mervalo-app://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
