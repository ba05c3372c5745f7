#pragma once

// Internal to the shell: the tray icon (Ayatana AppIndicator, which shows a menu only).

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "platform/shell.h"
#include "shell/tray_host.h"

typedef struct _AppIndicator AppIndicator;

namespace mervalo::shell {

// Whether a status-notifier host runs on the session bus: only then does the tray icon, and its
// menu, show anywhere. Asks the bus; main thread.
[[nodiscard]] bool status_notifier_host_present();

class Tray {
public:
    Tray() = default;
    ~Tray();
    Tray(Tray const&) = delete;
    Tray& operator=(Tray const&) = delete;

    [[nodiscard]] Result<void> build(TrayMenuSpec const&, std::function<void(std::string_view id)> on_click);
    void apply(platform::TrayLook const&);

private:
    std::function<void(std::string_view)> m_on_click;
    AppIndicator* m_indicator { nullptr };
    GtkWidget* m_menu { nullptr };
    std::map<std::string, GtkWidget*, std::less<>> m_items;
    std::filesystem::path m_icon_file;
};

}
