/*
 * Describes the tray menu as it stands with no recording running: start can be clicked, while stop
 * and the status line cannot. The std::nullopt rows hold no item and part the others into three
 * groups.
 */
#include "app/tray_menu.h"

namespace mervalo::app {

shell::TrayMenuSpec tray_menu(std::string icon_png)
{
    using shell::TrayItemSpec;
    return {
        .id = "mervalo-tray",
        .rows = {
            TrayItemSpec { std::string(shell::kTrayStatusItem), "לא מתעד", false },
            std::nullopt,
            TrayItemSpec { std::string(kTrayOpenItem), "פתיחת מרוולו", true },
            TrayItemSpec { std::string(shell::kTrayStartItem), "התחל תיעוד", true },
            TrayItemSpec { std::string(shell::kTrayStopItem), "סיום התיעוד", false },
            std::nullopt,
            TrayItemSpec { std::string(kTrayQuitItem), "יציאה", true },
        },
        .tooltip = "מרוולו",
        .icon_png = std::move(icon_png),
    };
}

}
