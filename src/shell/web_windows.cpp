#include "shell/web_windows.h"

#include <algorithm>

#include "log/log.h"

namespace mervalo::shell {
namespace {

struct SignalContext {
    WebWindows* windows;
    WindowCallbacks const* callbacks;
    std::string label;
};

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto const* context = static_cast<SignalContext const*>(data);
    if (context->callbacks->close_requested && context->callbacks->close_requested(context->label) == CloseDecision::Prevent)
        return TRUE;
    context->windows->destroy(context->label);
    return TRUE;
}

gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure* event, gpointer data)
{
    auto const* context = static_cast<SignalContext const*>(data);
    auto* last = static_cast<int*>(g_object_get_data(G_OBJECT(widget), "mervalo-last-size"));
    if (last[0] != event->width || last[1] != event->height) {
        last[0] = event->width;
        last[1] = event->height;
        if (context->callbacks->resized)
            context->callbacks->resized(context->label, event->width, event->height);
    }
    return FALSE;
}

void on_realize(GtkWidget*, gpointer data)
{
    apply_window_functions(*static_cast<WebWindow const*>(data));
}

// A page kept running while hidden: WebKit otherwise slows the timers of a hidden page, and the
// main window's page uploads recordings while it sits in the tray.
void keep_running_when_hidden(WebKitSettings* settings)
{
    auto* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        auto* feature = webkit_feature_list_get(features, i);
        std::string_view const id = webkit_feature_get_identifier(feature);
        if (id == "HiddenPageDOMTimerThrottlingEnabled" || id == "HiddenPageDOMTimerThrottlingAutoIncreases"
            || id == "PageVisibilityBasedProcessSuppressionEnabled")
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

GtkWindow* new_window(WindowSpec const& spec)
{
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.width, spec.height);
    GdkGeometry limits {};
    limits.min_width = spec.min_width;
    limits.min_height = spec.min_height;
    limits.max_width = spec.max_width.value_or(G_MAXSHORT);
    limits.max_height = spec.max_height.value_or(G_MAXSHORT);
    gtk_window_set_geometry_hints(window, nullptr, &limits, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, spec.resizable);
    if (!spec.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(window), spec.width, spec.height);
    gtk_window_set_decorated(window, spec.decorations);
    gtk_window_set_deletable(window, spec.closable);
    gtk_window_set_keep_above(window, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
    gtk_window_set_accept_focus(window, spec.focus);
    gtk_window_set_focus_on_map(window, spec.focus);
    if (spec.transparent) {
        if (auto* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window))))
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }
    if (spec.maximized)
        gtk_window_maximize(window);
    return window;
}

}

void apply_window_functions(WebWindow const& window)
{
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.window));
    if (!gdk_window)
        return;
    int functions = GDK_FUNC_MOVE;
    if (window.spec.resizable)
        functions |= GDK_FUNC_RESIZE;
    if (window.spec.maximizable)
        functions |= GDK_FUNC_MAXIMIZE;
    if (window.spec.minimizable)
        functions |= GDK_FUNC_MINIMIZE;
    if (window.spec.closable)
        functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gdk_window, GdkWMFunction(functions));
}

WebWindows::WebWindows(std::optional<std::filesystem::path> website_data)
{
    auto manager = website_data
        ? adopt_ref(webkit_website_data_manager_new("base-data-directory", (*website_data / "data").c_str(),
              "base-cache-directory", (*website_data / "cache").c_str(), nullptr))
        : adopt_ref(webkit_website_data_manager_new_ephemeral());
    m_context = adopt_ref(webkit_web_context_new_with_website_data_manager(manager.get()));
}

WebWindows::~WebWindows()
{
    for (auto const& window : m_windows)
        gtk_widget_destroy(GTK_WIDGET(window->window));
}

void WebWindows::create(std::vector<WindowSpec> const& specs, std::string_view url, WindowCallbacks callbacks,
    std::function<std::string(std::string_view label)> start_script, GdkPixbuf* icon)
{
    m_callbacks = std::move(callbacks);
    for (auto const& spec : specs) {
        auto* content = webkit_user_content_manager_new();
        auto* script = webkit_user_script_new(start_script(spec.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);

        auto* settings = webkit_settings_new();
        webkit_settings_set_enable_javascript(settings, TRUE);
        webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
        if (!spec.background_throttling)
            keep_running_when_hidden(settings);

        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
            "user-content-manager", content, "settings", settings, nullptr));
        g_object_unref(content);
        g_object_unref(settings);
        if (spec.transparent) {
            GdkRGBA const clear { 0, 0, 0, 0 };
            webkit_web_view_set_background_color(view, &clear);
        }

        auto* window = new_window(spec);
        if (icon)
            gtk_window_set_icon(window, icon);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));

        auto& entry = m_windows.emplace_back(std::make_unique<WebWindow>(WebWindow { spec, window, view, content }));
        auto* size = g_new0(int, 2);
        g_object_set_data_full(G_OBJECT(window), "mervalo-last-size", size, g_free);
        auto* context = new SignalContext { this, &m_callbacks, spec.label };
        g_signal_connect_data(window, "delete-event", G_CALLBACK(on_delete_event), context,
            [](gpointer data, GClosure*) { delete static_cast<SignalContext*>(data); }, GConnectFlags(0));
        g_signal_connect(window, "configure-event", G_CALLBACK(on_configure_event), context);
        g_signal_connect(window, "realize", G_CALLBACK(on_realize), entry.get());

        webkit_web_view_load_uri(view, std::string(url).c_str());
    }
}

WebWindow* WebWindows::find(std::string_view label)
{
    auto const it = std::ranges::find(m_windows, label, [](auto const& window) { return std::string_view(window->spec.label); });
    return it == m_windows.end() ? nullptr : it->get();
}

std::vector<WebWindow*> WebWindows::all()
{
    std::vector<WebWindow*> windows;
    for (auto const& window : m_windows)
        windows.push_back(window.get());
    return windows;
}

void WebWindows::destroy(std::string_view label)
{
    auto const it = std::ranges::find(m_windows, label, [](auto const& window) { return std::string_view(window->spec.label); });
    if (it == m_windows.end())
        return;
    auto owned = std::move(*it);
    m_windows.erase(it);
    gtk_widget_destroy(GTK_WIDGET(owned->window));
    log::info("mervalo_shell", "window_destroyed label={}", label);
}

}
