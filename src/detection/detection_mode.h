#pragma once

#include <string_view>

namespace mervalo::detection {

// What the interface does with a detected meeting of a platform, kept in the setting
// "detection." plus the platform key.
enum class DetectionMode { Ask, Automatic, Off };

// Exactly "automatic" or "off" name those modes; any other text, the empty one included, is Ask.
[[nodiscard]] DetectionMode parse_detection_mode(std::string_view text);
// "ask", "automatic" or "off".
[[nodiscard]] std::string_view detection_mode_text(DetectionMode);

}
