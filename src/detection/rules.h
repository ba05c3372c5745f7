#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "detection/meeting_platform.h"

// What detection knows about each meeting platform: which processes belong to it, which window
// titles show one of its meetings, and the word lists beside them. Every list holds lower-case
// text and every comparison is made on lower-cased text.
namespace mervalo::detection {

// The services' own host names, as they appear in browser window titles.
inline constexpr std::string_view kZoomWebDomain = "zoom.us"; // also the macOS Zoom process name
inline constexpr std::string_view kZoomSiteHost = "zoom.com";
inline constexpr std::string_view kMeetWebHost = "meet.google.com";
inline constexpr std::string_view kTeamsWorkHost = "teams.microsoft.com";
inline constexpr std::string_view kTeamsPersonalHost = "teams.live.com";

struct DetectionRule {
    MeetingPlatform platform;
    std::vector<std::string> process_names;
    std::vector<std::string> title_keywords;
    // Used instead of `title_keywords` when no native process of the platform runs.
    std::vector<std::string> strong_keywords;
    std::vector<std::string> excluded_titles;
    float base_confidence;
    bool supports_process_loopback;
};

// One rule per platform, in the order Zoom, Google Meet, Teams.
[[nodiscard]] std::span<DetectionRule const> detection_rules();
[[nodiscard]] DetectionRule const& rule_for(MeetingPlatform);

// Browsers carry every platform's web client; a running process of a rule that is not a
// browser makes the platform native.
[[nodiscard]] bool is_browser_name(std::string_view process_name);
// The processes that run only while a Zoom meeting is in progress.
[[nodiscard]] std::span<std::string_view const> zoom_in_meeting_process_names();
// Zoom's windows that never name a meeting (main window, chat, settings, ...); takes a
// lower-cased title.
[[nodiscard]] bool is_generic_zoom_window_name(std::string_view lowered_title);

// Whether a window title shows a meeting of the platform; `native` says whether a process of the
// platform other than a browser runs.
[[nodiscard]] bool match_platform_rule(MeetingPlatform, std::string_view title, bool native);
// The same for a title that is lower-cased already, as a scan keeps them.
[[nodiscard]] bool match_lowered_title(MeetingPlatform, std::string_view lowered_title, bool native);
// Three parts of 3, 4 and 3 ASCII letters joined by "-", as in a Google Meet code.
[[nodiscard]] bool looks_like_meeting_code(std::string_view text);
[[nodiscard]] bool is_screen_sharing_title(std::string_view title);
[[nodiscard]] bool is_screen_sharing_lowered_title(std::string_view lowered_title);

}
