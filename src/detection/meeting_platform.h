#pragma once

#include <optional>
#include <string_view>

namespace mervalo::detection {

// The meeting services that detection knows, in the order their rules are tried.
enum class MeetingPlatform { Zoom, GoogleMeet, Teams };

// "zoom", "google_meet" or "teams": the text stored in settings and sent to the interface.
[[nodiscard]] std::string_view platform_key(MeetingPlatform);
// "Zoom", "Google Meet" or "Microsoft Teams".
[[nodiscard]] std::string_view platform_display_name(MeetingPlatform);
// The platform of an exact key; none for any other text, other letter case included.
[[nodiscard]] std::optional<MeetingPlatform> parse_platform(std::string_view key);

}
