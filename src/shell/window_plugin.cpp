/*
 * Carries out the window and event commands that a page sends, answering each through the
 * responder it is given. A window command first finds its target by label; close and the two state
 * queries are handled on their own, and the other names are looked up in a table of small GTK
 * operations. An event command checks its arguments and passes them to the shell to broadcast. The
 * title-bar theme is kept on the GTK window itself, so it lasts as long as that window.
 */
#include "shell/window_plugin.h"

#include <algorithm>

#include <gdk/gdkx.h>

#include <fmt/format.h>

namespace mervalo::shell {
namespace {

using commands::ok_reply;
using commands::refusal_reply;

constexpr char const* kThemeKey = "mervalo-theme";

bool flag(nlohmann::json const& args)
{
    return bool_arg(args, "value");
}

// Gives both numbers or nothing: if either is missing, the caller leaves the window as it is.
std::optional<std::pair<int, int>> pair_of(nlohmann::json const& args, char const* first, char const* second)
{
    auto const& value = object_arg(args, "value");
    auto const a = integer_arg(value, first);
    auto const b = integer_arg(value, second);
    if (!a || !b)
        return std::nullopt;
    // Clamps while the number is still 64 bits wide, so narrowing to int cannot change it: 40000
    // becomes 32767 and -40000 becomes -32768.
    auto const clamp = [](std::int64_t number) { return static_cast<int>(std::clamp<std::int64_t>(number, -32768, 32767)); };
    return std::pair(clamp(*a), clamp(*b));
}

}

void apply_window_theme(GtkWindow* window, platform::TitleBarTheme theme)
{
    // Stored one higher than the enumerator, because object data reads as null, hence 0, when
    // nothing was set. An enumerator of value 0 is kept as 1 and read back as 0.
    g_object_set_data(G_OBJECT(window), kThemeKey, GINT_TO_POINTER(static_cast<int>(theme) + 1));
    // There is no GdkWindow until the widget is realized; until then, or on a display other than
    // X11, only the stored value changes.
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
        gdk_x11_window_set_theme_variant(gdk_window, const_cast<char*>(theme == platform::TitleBarTheme::Dark ? "dark" : "light"));
}

std::optional<platform::TitleBarTheme> applied_window_theme(GtkWindow* window)
{
    auto const stored = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kThemeKey));
    if (stored == 0)
        return std::nullopt;
    return static_cast<platform::TitleBarTheme>(stored - 1);
}

void start_window_drag(GtkWindow* window)
{
    auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return;
    // The request comes from the page without a GDK event, so the drag's starting point is read
    // from the pointer device, in root window coordinates.
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

void run_event_command(PluginCall const& call, platform::Shell& shell, commands::Responder respond)
{
    if (call.command != "emit")
        return answer_not_found(call, respond);
    auto const event = call.args.find("event");
    if (event == call.args.end() || !event->is_string())
        return respond(refusal_reply("invalid args `event` for command `emit`: expected a text"));
    // Arguments that are not an object have already been refused, since find() yields end() for
    // them, so value() is safe to call here. A missing payload is sent as null.
    shell.emit(event->get<std::string>(), call.args.value("payload", nlohmann::json()));
    respond(ok_reply(nullptr));
}

void run_window_command(PluginCall const& call, WebWindows& windows, std::function<void(std::string_view label)> const& close,
    commands::Responder respond)
{
    // The window is resolved before the command name is looked at, so an unknown label is refused
    // as such whatever the command.
    auto const label = text_arg(call.args, "label", call.caller);
    auto* target = windows.find(label);
    if (!target)
        return respond(refusal_reply(fmt::format("window not found: {}", label)));
    auto* window = target->window;

    using Operation = void (*)(GtkWindow*, nlohmann::json const&);
    // The lambdas capture nothing, which lets them convert to plain function pointers in a
    // constant table. They return nothing, so set_position with only "x" moves nothing and is
    // still answered with ok.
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
             // Only the exact text "dark" selects the dark theme; other text gives the light one.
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

    // Kept out of the table because it needs the label and the callback. Closing may destroy the
    // window, so neither `target` nor `window` may be used after the call.
    if (call.command == "close") {
        close(label);
        return respond(ok_reply(nullptr));
    }
    // GTK returns gboolean, an int; the cast makes the reply true or false instead of 1 or 0.
    if (call.command == "is_maximized")
        return respond(ok_reply(static_cast<bool>(gtk_window_is_maximized(window))));
    if (call.command == "is_visible")
        return respond(ok_reply(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)))));
    for (auto const& [name, operation] : kOperations) {
        if (name == call.command) {
            operation(window, call.args);
            return respond(ok_reply(nullptr));
        }
    }
    answer_not_found(call, respond);
}

}
