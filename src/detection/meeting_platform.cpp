#include "detection/meeting_platform.h"

namespace mervalo::detection {

std::string_view platform_key(MeetingPlatform platform)
{
    switch (platform) {
    case MeetingPlatform::Zoom:
        return "zoom";
    case MeetingPlatform::GoogleMeet:
        return "google_meet";
    case MeetingPlatform::Teams:
        return "teams";
    }
    return {};
}

std::string_view platform_display_name(MeetingPlatform platform)
{
    switch (platform) {
    case MeetingPlatform::Zoom:
        return "Zoom";
    case MeetingPlatform::GoogleMeet:
        return "Google Meet";
    case MeetingPlatform::Teams:
        return "Microsoft Teams";
    }
    return {};
}

std::optional<MeetingPlatform> parse_platform(std::string_view key)
{
    for (auto const platform : { MeetingPlatform::Zoom, MeetingPlatform::GoogleMeet, MeetingPlatform::Teams })
        if (platform_key(platform) == key)
            return platform;
    return std::nullopt;
}

}
