/*
 * Translates detection modes to text and back through one shared table, so both directions agree,
 * and falls back to Ask for unlisted text.
 */
#include "detection/detection_mode.h"

#include "util/enum_text.h"

namespace mervalo::detection {

namespace {

constexpr EnumText<DetectionMode> kModes[] = {
    { DetectionMode::Ask, "ask" },
    { DetectionMode::Automatic, "automatic" },
    { DetectionMode::Off, "off" },
};

}

DetectionMode parse_detection_mode(std::string_view text)
{
    return parse_enum(kModes, text).value_or(DetectionMode::Ask);
}

std::string_view detection_mode_text(DetectionMode mode)
{
    return enum_text(kModes, mode);
}

}
