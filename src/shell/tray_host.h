#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"

namespace mervalo::shell {

// The items whose look follows the recording (Shell::set_tray_look).
inline constexpr std::string_view kTrayStatusItem = "status";
inline constexpr std::string_view kTrayStartItem = "start";
inline constexpr std::string_view kTrayStopItem = "stop";

struct TrayItemSpec {
    std::string id;
    std::string label;
    bool enabled;
};

struct TrayMenuSpec {
    std::string id;
    // Top to bottom; none is a separator.
    std::vector<std::optional<TrayItemSpec>> rows;
    std::string tooltip;
    std::string icon_png;
};

// The tray icon and its menu.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    // Called on the main thread; clicks arrive there with the item's id.
    [[nodiscard]] virtual Result<void> build_tray(TrayMenuSpec const&, std::function<void(std::string_view id)> on_click) = 0;
};

}
