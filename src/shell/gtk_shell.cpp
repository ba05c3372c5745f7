#include "shell/gtk_shell.h"

#include <chrono>
#include <clocale>
#include <future>

#include <csignal>

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "log/log.h"
#include "shell/dialogs.h"
#include "shell/ipc_bridge.h"
#include "shell/main_thread.h"
#include "shell/notification_plugin.h"
#include "shell/playback_server.h"
#include "shell/shell_commands.h"
#include "shell/tray.h"
#include "shell/uri_schemes.h"
#include "shell/web_windows.h"
#include "shell/window_plugin.h"

namespace mervalo::shell {
namespace {

GdkPixbuf* decode_png(std::string const& png)
{
    auto* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<guchar const*>(png.data()), png.size(), nullptr)
        && gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf)
            g_object_ref(pixbuf);
    }
    g_object_unref(loader);
    return pixbuf;
}

// What runs when the display is lost; set and run on the main thread.
std::function<void()> g_display_lost;

// In place of the toolkit's handler, which ends the process at once. The handler must not
// return: Xlib would end the process itself.
int on_display_connection_lost(Display*)
{
    // A handler that asks anything more of the display lands here again: then the process ends.
    static bool handling = false;
    if (!std::exchange(handling, true)) {
        log::warn(log::kShellTarget, "display_connection_lost");
        if (g_display_lost)
            g_display_lost();
    }
    ::_exit(1);
}

gboolean on_termination_signal(gpointer shell)
{
    static_cast<GtkShell*>(shell)->exit(0);
    return G_SOURCE_CONTINUE;
}

}

bool init_toolkit(int& argc, char**& argv)
{
    // The interface speaks Hebrew, right to left, whatever the session's language: GTK's own
    // dialogs (file choosers, messages) take its translations and direction from this. gettext
    // heeds the language list under any locale but plain C, whose rules C.UTF-8 keeps.
    g_setenv("LANGUAGE", "he", TRUE);
    gtk_disable_setlocale();
    std::setlocale(LC_ALL, "");
    if (std::string_view const messages = std::setlocale(LC_MESSAGES, nullptr); messages == "C" || messages == "POSIX")
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    if (!gtk_init_check(&argc, &argv))
        return false;
    gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
    return true;
}

GtkShell::GtkShell(AppContext const& context, commands::CommandHandler& handler, Options options)
    : m_playback(std::make_unique<PlaybackServer>())
    , m_windows(std::make_unique<WebWindows>(std::move(options.website_data)))
    , m_tray(std::make_unique<Tray>())
{
    adopt_main_thread();
    ShellHooks hooks {
        .close = [this](std::string_view label) {
            if (!m_close_handler || m_close_handler(label) == CloseRequest::Allow)
                m_windows->destroy(label);
        },
        .restart = [this] { restart(); },
        .open_url = options.open_url,
        .playback_scope = [this] { return asset_scope(); },
    };
    m_shell_commands = std::make_unique<GtkShellCommands>(*m_windows, *this, *m_playback, context.opener_scope, std::move(hooks),
        std::move(options.plugins));
    m_bridge = std::make_unique<IpcBridge>(context.permissions, handler, *m_shell_commands);

    register_page_scheme(m_windows->context(), *context.interface_files, context.content_security_policy,
        [this]() -> std::optional<std::string> {
            auto origin = m_playback->origin();
            if (!origin) {
                log::error(log::kShellTarget, "playback_source_unavailable detail={}", error_detail(origin.error()));
                return std::nullopt;
            }
            return std::move(*origin);
        });
    register_asset_scheme(m_windows->context(), [this] { return asset_scope(); });

    WindowCallbacks callbacks {
        .close_requested = [this](std::string_view label) {
            return m_close_handler && m_close_handler(label) == CloseRequest::Prevent ? CloseDecision::Prevent : CloseDecision::Close;
        },
        .resized = [this](std::string_view label, int width, int height) {
            if (auto* window = m_windows->find(label))
                run_in_our_page(*window, event_script("mervalo://window-resized", { { "width", width }, { "height", height } }));
        },
        .focused = [this](std::string_view label) {
            if (auto* window = m_windows->find(label))
                run_in_our_page(*window, event_script("mervalo://window-focused", nullptr));
        },
        .link_followed = [&scope = context.opener_scope, open_url = options.open_url](std::string const& url) {
            if (url_in_scope(url, scope))
                (void)open_url(url);
        },
    };
    auto* icon = decode_png(context.window_icon_png);
    m_windows->create(context.windows, options.page_url, std::move(callbacks), page_start_script, icon);
    if (icon)
        g_object_unref(icon);
    for (auto* window : m_windows->all())
        m_bridge->attach(*m_windows, *window);
    // A main page loading again (a reload) hears no second launch until it asks for its links.
    if (auto* main = m_windows->find(platform::kMainWindow))
        g_signal_connect(main->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer links) {
            if (event == WEBKIT_LOAD_STARTED)
                static_cast<DeepLinkHandOff*>(links)->main_page_loading();
        }), &m_shell_commands->deep_links());
}

GtkShell::~GtkShell()
{
    // Commands still running may answer; their replies are posted and run, if ever, by a main
    // loop that no longer exists. The windows go first, so that no page can call the bridge.
    m_loop_ended = true;
    g_display_lost = nullptr;
    m_bridge->stop();
    m_windows.reset();
    m_tray.reset();
    close_notifications();
    for (auto const source : m_signal_sources) {
        if (source)
            g_source_remove(source);
    }
}

void GtkShell::on_close_requested(std::function<CloseRequest(std::string_view label)> handler)
{
    m_close_handler = std::move(handler);
}

void GtkShell::on_display_lost(std::function<void()> handler)
{
    g_display_lost = std::move(handler);
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        XSetIOErrorHandler(on_display_connection_lost);
}

std::optional<std::filesystem::path> GtkShell::asset_scope()
{
    std::lock_guard lock(m_scope_mutex);
    return m_asset_scope;
}

void GtkShell::set_asset_scope(std::filesystem::path folder)
{
    std::lock_guard lock(m_scope_mutex);
    m_asset_scope = std::move(folder);
}

int GtkShell::run_main_loop()
{
    // A session that ends or a terminal's interrupt quits like the application's own exit, so
    // that the exit handlers still run. The watch stays until the shell is gone: a second signal
    // while a recording is flushed after the loop must not end the process half-way through.
    m_signal_sources = { g_unix_signal_add(SIGTERM, on_termination_signal, this),
        g_unix_signal_add(SIGINT, on_termination_signal, this) };
    gtk_main();
    m_loop_ended = true;
    // From here the application's own end runs its exit handlers, and takes apart what they
    // use: a display lost meanwhile only ends the process.
    g_display_lost = nullptr;
    return m_exit_code;
}

void GtkShell::stop_command_calls()
{
    m_bridge->stop();
}

template <typename Result>
Result GtkShell::on_main(std::function<Result()> work, Result fallback)
{
    if (on_main_thread())
        return work();
    auto promise = std::make_shared<std::promise<Result>>();
    auto answer = promise->get_future();
    post_to_main([promise, work = std::move(work)] { promise->set_value(work()); });
    while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (m_loop_ended)
            return fallback;
    }
    return answer.get();
}

void GtkShell::on_main(std::function<void()> work)
{
    if (on_main_thread())
        return work();
    post_to_main(std::move(work));
}

void GtkShell::emit(std::string_view event, nlohmann::ordered_json const& payload)
{
    // Posted even from the main thread, so that events reach the pages in the order emitted.
    post_to_main([this, script = event_script(event, payload)] {
        for (auto* window : m_windows->all())
            run_in_our_page(*window, script);
    });
}

void GtkShell::with_window(std::string_view label, std::function<void(WebWindow&)> work)
{
    on_main([this, label = std::string(label), work = std::move(work)] {
        if (auto* target = m_windows->find(label))
            work(*target);
    });
}

void GtkShell::show_window(std::string_view label)
{
    with_window(label, [](WebWindow& target) { gtk_widget_show(GTK_WIDGET(target.window)); });
}

void GtkShell::hide_window(std::string_view label)
{
    with_window(label, [](WebWindow& target) { gtk_widget_hide(GTK_WIDGET(target.window)); });
}

void GtkShell::minimize_window(std::string_view label)
{
    with_window(label, [](WebWindow& target) { gtk_window_iconify(target.window); });
}

void GtkShell::unminimize_window(std::string_view label)
{
    with_window(label, [](WebWindow& target) { gtk_window_deiconify(target.window); });
}

void GtkShell::maximize_window(std::string_view label)
{
    with_window(label, [](WebWindow& target) { gtk_window_maximize(target.window); });
}

void GtkShell::focus_window(std::string_view label)
{
    with_window(label, [](WebWindow& target) { gtk_window_present(target.window); });
}

void GtkShell::set_window_resizable(std::string_view label, bool resizable)
{
    with_window(label, [resizable](WebWindow& target) {
        target.spec.resizable = resizable;
        gtk_window_set_resizable(target.window, resizable);
        apply_window_functions(target);
    });
}

void GtkShell::set_window_maximizable(std::string_view label, bool maximizable)
{
    with_window(label, [maximizable](WebWindow& target) {
        target.spec.maximizable = maximizable;
        apply_window_functions(target);
    });
}

void GtkShell::set_window_always_on_top(std::string_view label, bool on_top)
{
    with_window(label, [on_top](WebWindow& target) { gtk_window_set_keep_above(target.window, on_top); });
}

void GtkShell::set_window_title(std::string_view label, std::string_view title)
{
    with_window(label, [title = std::string(title)](WebWindow& target) { gtk_window_set_title(target.window, title.c_str()); });
}

void GtkShell::set_window_theme(std::string_view label, platform::TitleBarTheme theme)
{
    with_window(label, [theme](WebWindow& target) {
        auto* window = G_OBJECT(target.window);
        // The hint is read when the window is mapped, so it is set again at each realize.
        apply_window_theme(target.window, theme);
        if (!g_object_get_data(window, "mervalo-theme-hook")) {
            g_object_set_data(window, "mervalo-theme-hook", GINT_TO_POINTER(1));
            g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                if (auto const theme = applied_window_theme(GTK_WINDOW(widget)))
                    apply_window_theme(GTK_WINDOW(widget), *theme);
            }), nullptr);
        }
    });
}

std::optional<platform::WindowState> GtkShell::window_state(std::string_view label)
{
    return on_main<std::optional<platform::WindowState>>([this, label = std::string(label)]() -> std::optional<platform::WindowState> {
        auto* target = m_windows->find(label);
        if (!target)
            return std::nullopt;
        auto* widget = GTK_WIDGET(target->window);
        auto* gdk_window = gtk_widget_get_window(widget);
        auto const state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
        return platform::WindowState {
            .visible = static_cast<bool>(gtk_widget_get_visible(widget)),
            .minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0,
            .focused = static_cast<bool>(gtk_window_is_active(target->window)),
        };
    }, std::nullopt);
}

void GtkShell::open_devtools(std::string_view label)
{
    with_window(label, [](WebWindow& target) {
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(target.view), TRUE);
        webkit_web_inspector_show(webkit_web_view_get_inspector(target.view));
    });
}

void GtkShell::close_devtools(std::string_view label)
{
    with_window(label, [](WebWindow& target) {
        webkit_web_inspector_close(webkit_web_view_get_inspector(target.view));
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(target.view), FALSE);
    });
}

void GtkShell::set_tray_look(platform::TrayLook const& look)
{
    on_main<bool>([this, look] {
        m_tray->apply(look);
        return true;
    }, false);
}

std::optional<std::filesystem::path> GtkShell::ask_save_path(platform::SaveDialogRequest const& request)
{
    return on_main<std::optional<std::filesystem::path>>([this, request] {
        auto* main = m_windows->find(platform::kMainWindow);
        return run_save_dialog(main ? main->window : nullptr, request);
    }, std::nullopt);
}

platform::StartupDialogAnswer GtkShell::ask_startup_retry(std::string_view message)
{
    return on_main<platform::StartupDialogAnswer>([message = std::string(message)] { return run_startup_dialog(message); },
        platform::StartupDialogAnswer::Close);
}

void GtkShell::restart()
{
    if (!m_exiting)
        m_restart_requested = true;
    exit(0);
}

void GtkShell::exit(int code)
{
    // The first exit decides the code: a start-up dialog closed by a termination signal then
    // reports its own Close without changing it.
    if (m_exiting.exchange(true))
        return;
    m_exit_code = code;
    post_to_main([] {
        close_blocking_dialogs();
        if (gtk_main_level() > 0)
            gtk_main_quit();
    });
}

DeepLinkHandOff& GtkShell::deep_links()
{
    return m_shell_commands->deep_links();
}

bool GtkShell::tray_host_present() const
{
    return status_notifier_host_present();
}

Result<void> GtkShell::build_tray(TrayMenuSpec const& spec, std::function<void(std::string_view id)> on_click)
{
    return m_tray->build(spec, std::move(on_click));
}

}
