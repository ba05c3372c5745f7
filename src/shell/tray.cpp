/*
 * Puts an icon with a menu in the desktop's status area and keeps both in step with the state it
 * is given. Tray::build makes the menu from a list of rows, writes the icon to a file and creates
 * the indicator that shows them; Tray::apply later changes three known items and the title. The
 * destructor takes all of it down. status_notifier_host_present stands apart and asks the session
 * bus whether a host is registered.
 */
#include "shell/tray.h"

#include <fstream>
#include <unistd.h>

#include <libayatana-appindicator/app-indicator.h>

#include "fs/private_files.h"
#include "log/log.h"

namespace mervalo::shell {
namespace {

// AppIndicator takes its icon as a file: the built-in glyph is written to the user's private
// runtime folder.
Result<std::filesystem::path> write_icon_file(std::string const& tray_id, std::string const& png)
{
    auto const folder = std::filesystem::path(g_get_user_runtime_dir()) / "mervalo";
    if (auto const error = fs::create_private_directories(folder))
        return fail(storage_error_from_io(error));
    // The process id keeps two running processes with the same tray id from overwriting each
    // other's icon: "main" in process 4242 gives main-4242.png.
    auto const file = folder / (tray_id + "-" + std::to_string(::getpid()) + ".png");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << png;
    if (!out)
        return fail(AppError::storage("tray icon could not be written"));
    return file;
}

}

bool status_notifier_host_present()
{
    auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    constexpr int kAnswerWithinMs = 500;
    // The call blocks its thread, hence the 500 ms limit. NO_AUTO_START keeps the question from
    // launching a watcher; a missing one, like a timeout, gives no reply and so counts as no host.
    auto* reply = g_dbus_connection_call_sync(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerWithinMs, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply)
        return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    bool const registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

Tray::~Tray()
{
    // The indicator goes first because it was given the menu and the icon's path.
    if (m_indicator)
        g_object_unref(m_indicator);
    if (m_menu)
        gtk_widget_destroy(m_menu);
    if (!m_icon_file.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_icon_file, ignored);
    }
}

Result<void> Tray::build(TrayMenuSpec const& spec, std::function<void(std::string_view id)> on_click)
{
    m_on_click = std::move(on_click);
    m_menu = gtk_menu_new();
    g_object_ref_sink(m_menu);
    for (auto const& row : spec.rows) {
        if (!row) {
            gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), gtk_separator_menu_item_new());
            continue;
        }
        auto* item = gtk_menu_item_new_with_label(row->label.c_str());
        gtk_widget_set_sensitive(item, row->enabled);
        // The item keeps its own copy of the id, freed with it, so a click still finds the id
        // after spec is gone.
        g_object_set_data_full(G_OBJECT(item), "mervalo-id", g_strdup(row->id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* clicked, gpointer self) {
            auto const* id = static_cast<char const*>(g_object_get_data(G_OBJECT(clicked), "mervalo-id"));
            static_cast<Tray*>(self)->m_on_click(id);
        }), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), item);
        // A borrowed pointer: the menu owns the item. With a repeated id the first item stays in
        // the map, and apply changes that one.
        m_items.emplace(row->id, item);
    }
    gtk_widget_show_all(m_menu);

    auto icon_file = write_icon_file(spec.id, spec.icon_png);
    // A failed icon write does not fail the build: the path stays empty and the indicator still
    // gets its menu.
    m_icon_file = icon_file ? *icon_file : std::filesystem::path();
    m_indicator = app_indicator_new(spec.id.c_str(), m_icon_file.empty() ? "" : m_icon_file.c_str(),
        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!m_indicator)
        return fail(AppError::internal("tray icon could not be created"));
    app_indicator_set_title(m_indicator, spec.tooltip.c_str());
    app_indicator_set_menu(m_indicator, GTK_MENU(m_menu));
    app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

// An id the menu lacks is passed over, so before build, with no items and no indicator, this does
// nothing.
void Tray::apply(platform::TrayLook const& look)
{
    auto const set = [&](std::string_view id, auto&& change) {
        if (auto const item = m_items.find(id); item != m_items.end())
            change(item->second);
    };
    set(kTrayStatusItem, [&](GtkWidget* item) { gtk_menu_item_set_label(GTK_MENU_ITEM(item), look.status_text.c_str()); });
    set(kTrayStartItem, [&](GtkWidget* item) { gtk_widget_set_sensitive(item, look.start_enabled); });
    set(kTrayStopItem, [&](GtkWidget* item) { gtk_widget_set_sensitive(item, look.stop_enabled); });
    if (m_indicator)
        app_indicator_set_title(m_indicator, look.tooltip.c_str());
}

}
