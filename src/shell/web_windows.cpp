#include "shell/web_windows.h"

#include <algorithm>
#include <utility>

#include "log/log.h"
#include "shell/painting.h"

namespace mervalo::shell {
namespace {

// WebKit checks the size of the page's process by reading all of its /proc/self/smaps, thousands of
// mappings for a JavaScript process: tens of milliseconds every 30 s by default, at rest or not.
// The pages are small and their own; checking once in five minutes still notices one that grows
// out of bounds.
constexpr double kMemoryCheckSeconds = 300;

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

gboolean on_focus_in_event(GtkWidget*, GdkEventFocus*, gpointer data)
{
    auto const* context = static_cast<SignalContext const*>(data);
    if (context->callbacks->focused)
        context->callbacks->focused(context->label);
    return FALSE;
}

bool is_https(std::string_view uri)
{
    constexpr std::string_view kHttps = "https://";
    return uri.size() > kHttps.size() && g_ascii_strncasecmp(uri.data(), kHttps.data(), kHttps.size()) == 0;
}

// The views stay on our page: every navigation elsewhere (a link, a script, a dropped file or
// link) and every new window is refused. A link the user followed to an https page is handed
// on to the system's browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string const uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool const new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!new_window && is_page_origin(uri))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    auto const* context = static_cast<SignalContext const*>(data);
    bool const to_browser = webkit_navigation_action_is_user_gesture(action) && is_https(uri) && context->callbacks->link_followed;
    // The address stays out of the log: links can carry codes and tokens.
    log::warn(log::kShellTarget, "navigation_refused label={} new_window={} to_browser={}", context->label, new_window, to_browser);
    if (to_browser)
        context->callbacks->link_followed(uri);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    char const* uri = webkit_web_view_get_uri(view);
    static_cast<WebWindow*>(data)->page_is_ours = uri && is_page_origin(uri);
}

// The main page's first screen (the sign-in page, the home screen, an error screen: whatever the
// user waits for after the loading state) is marked by this attribute on the document's root; the
// wait resolves once it is there and two animation frames later, when that screen is on screen.
// The page can only bring the others' start forward or hold it back until the deadline.
constexpr char const* kFirstScreen = R"js(
return new Promise((resolve) => {
  const root = document.documentElement;
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)));
  if (root.hasAttribute('data-first-screen')) return painted();
  const watch = new MutationObserver(() => {
    if (!root.hasAttribute('data-first-screen')) return;
    watch.disconnect();
    painted();
  });
  watch.observe(root, { attributes: true, attributeFilter: ['data-first-screen'] });
});
)js";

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

bool is_page_origin(std::string_view uri)
{
    auto* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return false;
    char const* scheme = g_uri_get_scheme(parsed);
    char const* host = g_uri_get_host(parsed);
    bool const ours = scheme && std::string_view(scheme) == kPageScheme && host && g_ascii_strcasecmp(host, "localhost") == 0
        && g_uri_get_port(parsed) == -1 && !g_uri_get_userinfo(parsed);
    g_uri_unref(parsed);
    return ours;
}

void run_in_our_page(WebWindow const& window, std::string const& script)
{
    if (window.page_is_ours)
        webkit_web_view_evaluate_javascript(window.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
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
    auto* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryCheckSeconds);
    m_context = adopt_ref(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
        "memory-pressure-settings", memory, nullptr)));
    webkit_memory_pressure_settings_free(memory);
}

WebWindows::~WebWindows()
{
    g_cancellable_cancel(m_first_screen_wait.get());
    end_first_screen_wait();
    for (auto const& window : m_windows)
        gtk_widget_destroy(GTK_WIDGET(window->window));
}

void WebWindows::create(std::vector<WindowSpec> const& specs, std::string_view url, WindowCallbacks callbacks,
    std::function<std::string(std::string_view label)> start_script, GdkPixbuf* icon, std::chrono::milliseconds first_screen_wait)
{
    m_callbacks = std::move(callbacks);
    m_url = url;
    m_first_screen_limit = first_screen_wait;
    m_first_screen_wait = adopt_ref(g_cancellable_new());
    bool const graphics_processor = has_render_node();
    for (auto const& spec : specs) {
        auto* content = webkit_user_content_manager_new();
        // Only our own page learns that it runs in the shell.
        auto const our_pages = std::string(kPageOrigin) + "/*";
        char const* const allowed[] = { our_pages.c_str(), nullptr };
        auto* script = webkit_user_script_new(start_script(spec.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);

        auto* settings = webkit_settings_new();
        webkit_settings_set_enable_javascript(settings, TRUE);
        webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
        if (!spec.background_throttling)
            keep_running_when_hidden(settings);
        choose_painting(settings, graphics_processor);

        // A window without a web process of its own shares the first window's (the main one's):
        // WebKit starts a related view's page in that view's process, and takes the context from
        // that view (it refuses to be given both).
        auto* related = spec.own_web_process || m_windows.empty() ? nullptr : m_windows.front()->view;
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, related ? "related-view" : "web-context",
            related ? G_OBJECT(related) : G_OBJECT(m_context.get()), "user-content-manager", content, "settings", settings, nullptr));
        g_object_unref(content);
        g_object_unref(settings);
        if (spec.transparent) {
            GdkRGBA const clear { 0, 0, 0, 0 };
            webkit_web_view_set_background_color(view, &clear);
        }
        if (spec.shell_takes_drops)
            gtk_drag_dest_unset(GTK_WIDGET(view));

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
        g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in_event), context);
        g_signal_connect(window, "realize", G_CALLBACK(on_realize), entry.get());
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), context);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), entry.get());

        if (m_windows.size() > 1) {
            m_waiting_views.push_back(view);
            // A window shown before the main page's first screen (the widget over a recording
            // started from the tray or by a link) cannot wait for it: its page starts now.
            g_signal_connect_swapped(window, "show", G_CALLBACK(+[](WebWindows* windows, GtkWidget*) { windows->start_waiting_pages(); }), this);
            continue;
        }
        wait_for_first_screen(view);
        webkit_web_view_load_uri(view, m_url.c_str());
    }
}

void WebWindows::wait_for_first_screen(WebKitWebView* main)
{
    // A page that failed to load, or whose process ended, shows no first screen.
    g_signal_connect(main, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
        static_cast<WebWindows*>(data)->start_waiting_pages();
        return FALSE;
    }), this);
    g_signal_connect(main, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        static_cast<WebWindows*>(data)->start_waiting_pages();
    }), this);
    g_signal_connect(main, "load-changed", G_CALLBACK(+[](WebKitWebView* main, WebKitLoadEvent event, gpointer data) {
        auto* windows = static_cast<WebWindows*>(data);
        bool const waiting = windows->m_first_screen_deadline != 0;
        // A new load while the others wait (a reload, a page that went on) drops the document
        // that was to mark its first screen.
        if (waiting && event == WEBKIT_LOAD_STARTED)
            return windows->start_waiting_pages();
        if (waiting || event != WEBKIT_LOAD_FINISHED)
            return;
        // A hidden page draws nothing: the load is as far as it gets until it is shown, and a
        // window hidden while the others wait would hold them until the deadline. A document
        // that is not ours marks nothing.
        char const* uri = webkit_web_view_get_uri(main);
        if (!gtk_widget_get_mapped(GTK_WIDGET(main)) || !uri || !is_page_origin(uri))
            return windows->start_waiting_pages();
        g_signal_connect_swapped(main, "unmap", G_CALLBACK(+[](WebWindows* windows, GtkWidget*) { windows->start_waiting_pages(); }), windows);
        windows->m_first_screen_deadline = g_timeout_add(static_cast<guint>(windows->m_first_screen_limit.count()), +[](gpointer data) {
            auto* windows = static_cast<WebWindows*>(data);
            windows->m_first_screen_deadline = 0;
            windows->start_waiting_pages();
            return G_SOURCE_REMOVE;
        }, windows);
        webkit_web_view_call_async_javascript_function(main, kFirstScreen, -1, nullptr, nullptr, nullptr,
            windows->m_first_screen_wait.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Whether or not the screen came (a page that went on, a script that failed),
                // the others start now; only the windows' end cancels the wait, and then they
                // are gone.
                GError* error = nullptr;
                if (auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
                    g_object_unref(value);
                bool const ended = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                if (error)
                    g_error_free(error);
                if (!ended)
                    static_cast<WebWindows*>(data)->start_waiting_pages();
            },
            windows);
    }), this);
}

void WebWindows::end_first_screen_wait()
{
    for (auto const& window : m_windows) {
        g_signal_handlers_disconnect_matched(window->window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        g_signal_handlers_disconnect_matched(window->view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    }
    if (m_first_screen_deadline != 0)
        g_source_remove(std::exchange(m_first_screen_deadline, 0));
}

void WebWindows::start_waiting_pages()
{
    end_first_screen_wait();
    for (auto* view : std::exchange(m_waiting_views, {}))
        webkit_web_view_load_uri(view, m_url.c_str());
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
    // Nothing is left to wait for.
    if (it == m_windows.begin())
        start_waiting_pages();
    auto owned = std::move(*it);
    m_windows.erase(it);
    std::erase(m_waiting_views, owned->view);
    gtk_widget_destroy(GTK_WIDGET(owned->window));
    log::info(log::kShellTarget, "window_destroyed label={}", label);
}

}
