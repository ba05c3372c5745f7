#include "detection/detection_mode.h"

namespace mervalo::detection {

DetectionMode parse_detection_mode(std::string_view text)
{
    if (text == "automatic")
        return DetectionMode::Automatic;
    if (text == "off")
        return DetectionMode::Off;
    return DetectionMode::Ask;
}

std::string_view detection_mode_text(DetectionMode mode)
{
    switch (mode) {
    case DetectionMode::Ask:
        return "ask";
    case DetectionMode::Automatic:
        return "automatic";
    case DetectionMode::Off:
        return "off";
    }
    return "ask";
}

}
