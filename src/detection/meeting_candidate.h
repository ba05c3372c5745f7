#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "detection/detection_mode.h"

namespace mervalo::detection {

inline constexpr std::string_view kMeetingDetectedEvent = "mervalo://meeting-detected";
inline constexpr std::string_view kMeetingEndedEvent = "mervalo://meeting-ended";
inline constexpr std::string_view kDurationCappedEvent = "mervalo://recording-duration-capped";

// A detected meeting as the interface receives it; written with snake-case keys.
struct MeetingCandidate {
    std::string platform;
    std::string display_name;
    // The platform key again: it becomes the recording's source.
    std::string source;
    std::optional<std::string> suggested_title;
    // 0.6 to 1.0; written as its shortest decimal text (0.9, not 0.8999999761581421).
    float confidence;
    bool supports_process_loopback;
    std::string meeting_key;

    bool operator==(MeetingCandidate const&) const = default;
};

// The payload of "mervalo://meeting-detected" and the answer of the pending-detection query;
// written with camel-case keys.
struct MeetingDetectedEvent {
    MeetingCandidate candidate;
    // Ask or Automatic; an Off platform is never announced.
    DetectionMode mode;
    // Any countdown before an automatic start is the interface's own.
    std::uint32_t countdown_seconds = 0;

    bool operator==(MeetingDetectedEvent const&) const = default;
};

[[nodiscard]] nlohmann::ordered_json to_json(MeetingCandidate const&);
[[nodiscard]] nlohmann::ordered_json to_json(MeetingDetectedEvent const&);

}
