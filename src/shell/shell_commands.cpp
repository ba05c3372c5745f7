#include "shell/shell_commands.h"

#include <algorithm>

#include <gdk/gdkx.h>

#include <fmt/format.h>

#include "log/log.h"
#include "shell/command_permissions.h"
#include "shell/dialogs.h"

namespace mervalo::shell {
namespace {

using commands::ok_reply;
using commands::refusal_reply;

std::string shell_command_name(std::string_view group, std::string_view command)
{
    return fmt::format("plugin:{}|{}", group, command);
}

// A text argument; the fallback when it is absent or not a text, since a page's arguments are
// never trusted to have the expected kinds.
std::string text_arg(nlohmann::json const& args, char const* key, std::string_view fallback = {})
{
    auto const value = args.find(key);
    return value != args.end() && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

bool flag(nlohmann::json const& args)
{
    auto const value = args.find("value");
    return value != args.end() && value->is_boolean() && value->get<bool>();
}

std::optional<std::pair<int, int>> pair_of(nlohmann::json const& args, char const* first, char const* second)
{
    auto const value = args.find("value");
    if (value == args.end() || !value->is_object() || !value->contains(first) || !value->contains(second)
        || !(*value)[first].is_number_integer() || !(*value)[second].is_number_integer())
        return std::nullopt;
    auto const clamp = [](nlohmann::json const& number) { return static_cast<int>(std::clamp<std::int64_t>(number.get<std::int64_t>(), -32768, 32767)); };
    return std::pair(clamp((*value)[first]), clamp((*value)[second]));
}

MessageKind message_kind(nlohmann::json const& args)
{
    auto const kind = text_arg(args, "kind", "info");
    return kind == "error" ? MessageKind::Error : kind == "warning" ? MessageKind::Warning : MessageKind::Info;
}

}

void apply_window_theme(GtkWindow* window, platform::TitleBarTheme theme)
{
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
        gdk_x11_window_set_theme_variant(gdk_window, const_cast<char*>(theme == platform::TitleBarTheme::Dark ? "dark" : "light"));
}

void start_window_drag(GtkWindow* window)
{
    auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

GtkShellCommands::GtkShellCommands(WebWindows& windows, platform::Shell& shell, std::span<std::string const> opener_scope,
    std::function<void(std::string_view label)> close)
    : m_windows(windows)
    , m_shell(shell)
    , m_opener_scope(opener_scope)
    , m_close(std::move(close))
{
}

void GtkShellCommands::run_shell_command(std::string_view caller, std::string_view group, std::string_view command,
    nlohmann::json const& args, commands::Responder respond)
{
    if (group == "event") {
        if (command != "emit")
            return respond(refusal_reply(command_not_found_text(shell_command_name(group, command))));
        auto const event = args.find("event");
        if (event == args.end() || !event->is_string())
            return respond(refusal_reply("invalid args `event` for command `emit`: expected a text"));
        m_shell.emit(event->get<std::string>(), args.value("payload", nlohmann::json()));
        return respond(ok_reply(nullptr));
    }
    if (group == "window") {
        auto const label = text_arg(args, "label", caller);
        return run_window_command(label, command, args, std::move(respond));
    }
    if (group == "dialog") {
        if (command != "message")
            return respond(refusal_reply(command_not_found_text(shell_command_name(group, command))));
        auto* parent = m_windows.find(caller);
        auto shared = std::make_shared<commands::Responder>(std::move(respond));
        show_message_dialog(parent ? parent->window : nullptr, text_arg(args, "title"), text_arg(args, "message"),
            message_kind(args), [shared] { (*shared)(ok_reply(true)); });
        return;
    }
    if (group == "opener") {
        if (command != "open_url")
            return respond(refusal_reply(command_not_found_text(shell_command_name(group, command))));
        auto const url = text_arg(args, "url");
        if (!url_in_scope(url, m_opener_scope))
            return respond(refusal_reply(fmt::format("Not allowed to open url {}", url)));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            auto const text = fmt::format("failed to open url {}: {}", url, error->message);
            g_error_free(error);
            return respond(refusal_reply(text));
        }
        return respond(ok_reply(nullptr));
    }
    if (group == "updater")
        return m_updater.run_command(command, args, std::move(respond));
    respond(refusal_reply(plugin_not_found_text(group)));
}

void GtkShellCommands::run_window_command(std::string_view label, std::string_view command, nlohmann::json const& args,
    commands::Responder respond)
{
    auto* target = m_windows.find(label);
    if (!target)
        return respond(refusal_reply(fmt::format("window not found: {}", label)));
    auto* window = target->window;

    using Operation = void (*)(GtkWindow*, nlohmann::json const&);
    static constexpr std::pair<std::string_view, Operation> kOperations[] = {
        { "hide", [](GtkWindow* w, nlohmann::json const&) { gtk_widget_hide(GTK_WIDGET(w)); } },
        { "show", [](GtkWindow* w, nlohmann::json const&) { gtk_widget_show(GTK_WIDGET(w)); } },
        { "maximize", [](GtkWindow* w, nlohmann::json const&) { gtk_window_maximize(w); } },
        { "unmaximize", [](GtkWindow* w, nlohmann::json const&) { gtk_window_unmaximize(w); } },
        { "minimize", [](GtkWindow* w, nlohmann::json const&) { gtk_window_iconify(w); } },
        { "toggle_maximize", [](GtkWindow* w, nlohmann::json const&) {
             gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
         } },
        { "set_focus", [](GtkWindow* w, nlohmann::json const&) { gtk_window_present(w); } },
        { "set_always_on_top", [](GtkWindow* w, nlohmann::json const& a) { gtk_window_set_keep_above(w, flag(a)); } },
        { "set_decorations", [](GtkWindow* w, nlohmann::json const& a) { gtk_window_set_decorated(w, flag(a)); } },
        { "start_dragging", [](GtkWindow* w, nlohmann::json const&) { start_window_drag(w); } },
        { "set_theme", [](GtkWindow* w, nlohmann::json const& a) {
             apply_window_theme(w, text_arg(a, "value") == "dark" ? platform::TitleBarTheme::Dark : platform::TitleBarTheme::Light);
         } },
        { "set_position", [](GtkWindow* w, nlohmann::json const& a) {
             if (auto const at = pair_of(a, "x", "y"))
                 gtk_window_move(w, at->first, at->second);
         } },
        { "set_size", [](GtkWindow* w, nlohmann::json const& a) {
             if (auto const size = pair_of(a, "width", "height")) {
                 // A window that the user may not resize takes its size from its size request.
                 if (!gtk_window_get_resizable(w))
                     gtk_widget_set_size_request(GTK_WIDGET(w), size->first, size->second);
                 gtk_window_resize(w, size->first, size->second);
             }
         } },
    };

    if (command == "close") {
        m_close(label);
        return respond(ok_reply(nullptr));
    }
    if (command == "is_maximized")
        return respond(ok_reply(static_cast<bool>(gtk_window_is_maximized(window))));
    if (command == "is_visible")
        return respond(ok_reply(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)))));
    for (auto const& [name, operation] : kOperations) {
        if (name == command) {
            operation(window, args);
            return respond(ok_reply(nullptr));
        }
    }
    respond(refusal_reply(command_not_found_text(shell_command_name("window", command))));
}

}
