/*
 * Maps each meeting platform to its stored key and its display name, and a key back to its
 * platform.
 */
#include "detection/meeting_platform.h"

#include "util/enum_text.h"

namespace mervalo::detection {

namespace {

// Serves both directions, so parse_platform reads back what platform_key writes. Changing a text
// here would leave settings stored under the old key unread.
constexpr EnumText<MeetingPlatform> kKeys[] = {
    { MeetingPlatform::Zoom, "zoom" },
    { MeetingPlatform::GoogleMeet, "google_meet" },
    { MeetingPlatform::Teams, "teams" },
};

constexpr EnumText<MeetingPlatform> kDisplayNames[] = {
    { MeetingPlatform::Zoom, "Zoom" },
    { MeetingPlatform::GoogleMeet, "Google Meet" },
    { MeetingPlatform::Teams, "Microsoft Teams" },
};

}

std::string_view platform_key(MeetingPlatform platform)
{
    return enum_text(kKeys, platform);
}

std::string_view platform_display_name(MeetingPlatform platform)
{
    return enum_text(kDisplayNames, platform);
}

std::optional<MeetingPlatform> parse_platform(std::string_view key)
{
    return parse_enum(kKeys, key);
}

}
