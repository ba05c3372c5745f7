/*
 * Holds the detection rules of the three platforms and decides whether a window title belongs to a
 * meeting. A title is lowered once and handed to its platform's matcher, which turns away known
 * non-meeting windows before it looks for signs of a call. The rule table is built on first use
 * and never changes afterwards, so references into it stay valid. Process names, sharing titles
 * and meeting codes are tested by separate helpers that other detection code shares.
 */
#include "detection/rules.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "detection/unicode_text.h"

namespace mervalo::detection {
namespace {

using namespace std::literals;

// The last two are the Linux names of Chrome and of Debian's Firefox.
constexpr std::array kBrowserNames {
    "chrome.exe"sv, "msedge.exe"sv, "firefox.exe"sv, "brave.exe"sv, "google chrome"sv, "chromium"sv,
    "microsoft edge"sv, "msedge"sv, "firefox"sv, "brave browser"sv, "brave"sv, "safari"sv,
    "chrome"sv, "firefox-esr"sv,
};

constexpr std::array kZoomInMeetingProcessNames { "cpthost"sv, "cpthost.exe"sv, "zoommeeting.exe"sv };

// These phrases are too common to prove a Teams call, so matches_teams also demands a Teams marker
// in the same title. The blanks inside the quotes count: "calling " does not match a title that
// ends in "calling".
constexpr std::array kGenericInCallTitles {
    "call with"sv, "calling "sv, "meeting with"sv, "meeting |"sv, " | meeting"sv, "microsoft teams call"sv,
    "microsoft teams meeting"sv, "call in progress"sv, "in a call"sv, "שיחה עם"sv, "פגישה עם"sv, "פגישה |"sv,
    "| פגישה"sv, "screen sharing toolbar"sv, "sharing screen"sv,
};

// Searched for anywhere in a lowered title, so a new entry must be in lower case or it can never
// match.
constexpr std::array kScreenSharingTitles {
    "screen sharing toolbar"sv, "sharing toolbar"sv, "sharing screen"sv, "you are sharing"sv, "you're sharing"sv,
    "you are presenting"sv, "you're presenting"sv, "is sharing your screen"sv, "chrome is sharing"sv,
    "stop sharing"sv, "annotation toolbar"sv, "as_toolbar"sv, "zpsharingtoolbar"sv, "zptoolbar"sv,
    "sharing your screen"sv, "שיתוף מסך"sv, "סרגל שיתוף"sv, "משתף את המסך"sv, "משתפת את המסך"sv, "אתה מציג"sv,
    "את מציגה"sv, "אתם מציגים"sv,
};

// Compared with the whole first path segment: "new" is turned away, "newer" is not.
constexpr std::array kMeetNonMeetingPaths { "home"sv, "landing"sv, "lookup"sv, "about"sv, "new"sv, "gettingstarted"sv, "start"sv };

constexpr std::array kGenericZoomWindowNames {
    ""sv, "zoom"sv, "chat"sv, "mail"sv, "docs"sv, "notes"sv, "phone"sv, "clips"sv, "item-0"sv, "window"sv,
    kZoomWebDomain, "settings"sv, "contacts"sv, "meetings"sv, "calendar"sv, "team chat"sv, "whiteboards"sv,
};
// Compared with the start of the title, unlike the names above, which must equal all of it. "zoom
// workplace" therefore also covers titles with more text after it.
constexpr std::array kGenericZoomWindowPrefixes { "zoom workplace"sv, "zoom - settings"sv, "zoom cloud meetings"sv };

std::string joined(std::string_view host, std::string_view path) { return fmt::format("{}{}", host, path); }

// A meeting can also run in a web page, so every rule accepts the browsers next to the platform's
// own processes. platform_is_native filters them out again.
std::vector<std::string> with_browsers(std::initializer_list<std::string> own_names)
{
    std::vector<std::string> names(own_names);
    names.insert(names.end(), kBrowserNames.begin(), kBrowserNames.end());
    return names;
}

// Keywords and exclusions must be in lower case, because they are compared with lowered titles. Of
// the matchers below, only matches_zoom reads these lists; the ones for Meet and Teams carry their
// own, so editing the lists of those two rules does not change what match_lowered_title accepts.
std::array<DetectionRule, 3> build_rules()
{
    // An entry added here reaches both lists, since the title keywords start as a copy of this
    // one. The copy has to be made before this list is moved into the rule.
    std::vector<std::string> zoom_strong_keywords {
        "zoom meeting", "zoom webinar", "פגישת zoom", joined(kZoomWebDomain, "/wc"), joined(kZoomWebDomain, "/j/"), "join zoom meeting",
    };
    std::vector<std::string> zoom_title_keywords = zoom_strong_keywords;
    zoom_title_keywords.emplace_back("screen sharing toolbar");
    return { {
        {
            .platform = MeetingPlatform::Zoom,
            .process_names = with_browsers({ "zoom.exe", "zoommeeting.exe", "cpthost.exe", "cpthost", std::string(kZoomWebDomain), "zoom" }),
            .title_keywords = std::move(zoom_title_keywords),
            .strong_keywords = std::move(zoom_strong_keywords),
            .excluded_titles = { "zoom cloud meetings", "zoom - settings", "zoom workplace", "update", joined(kZoomWebDomain, "/signin"),
                joined(kZoomWebDomain, "/download"), std::string(kZoomSiteHost), "download zoom", "zoom: one platform" },
            .base_confidence = 0.1f,
            .supports_process_loopback = true,
        },
        {
            .platform = MeetingPlatform::GoogleMeet,
            .process_names = with_browsers({}),
            .title_keywords = { joined(kMeetWebHost, "/") },
            .strong_keywords = {},
            .excluded_titles = { "new tab", "google meet - google search", joined(kMeetWebHost, "/home"), joined(kMeetWebHost, "/landing"),
                joined(kMeetWebHost, "/lookup"), joined(kMeetWebHost, "/about"), joined(kMeetWebHost, "/new") },
            .base_confidence = 0.0f,
            .supports_process_loopback = false,
        },
        {
            .platform = MeetingPlatform::Teams,
            .process_names = with_browsers({ "ms-teams.exe", "teams.exe", "microsoft teams", "teams" }),
            .title_keywords = { "microsoft teams call", "meetup-join" },
            .strong_keywords = {},
            .excluded_titles = { "microsoft teams", "chat | microsoft teams", "activity | microsoft teams", "calendar | microsoft teams",
                "teams and channels | microsoft teams", "microsoft teams, main window", "new tab" },
            .base_confidence = 0.1f,
            .supports_process_loopback = true,
        },
    } };
}

template <typename Words>
bool contains_any(std::string_view text, Words const& words)
{
    // An empty word would be found in every text, so the lists passed here must not contain one.
    // An empty list matches nothing.
    return std::ranges::any_of(words, [&](auto const& word) { return text.find(word) != std::string_view::npos; });
}

template <typename Words>
bool starts_with_any(std::string_view text, Words const& words)
{
    return std::ranges::any_of(words, [&](auto const& word) { return text.starts_with(word); });
}

bool ends_meet_path_segment(char32_t scalar)
{
    return is_unicode_whitespace(scalar) || scalar == '?' || scalar == '#' || scalar == '/' || scalar == '|';
}

// An address in the title decides alone; the search for a bare code runs only when there is none.
bool matches_google_meet(std::string_view lowered)
{
    if (lowered.starts_with("new tab") || lowered.find("google meet - google search") != std::string_view::npos)
        return false;
    static std::string const meeting_path = joined(kMeetWebHost, "/");
    if (auto const at = lowered.find(meeting_path); at != std::string_view::npos) {
        // The segment ends at the first blank or separator: "abc-defg-hij?hs=1" gives
        // "abc-defg-hij" and is accepted, "new?hs=1" gives "new" and is refused. Nothing after the
        // slash gives an empty segment, which is refused too.
        auto const segment = take_until(lowered.substr(at + meeting_path.size()), ends_meet_path_segment);
        return !segment.empty() && std::ranges::find(kMeetNonMeetingPaths, segment) == kMeetNonMeetingPaths.end();
    }
    return std::ranges::any_of(ascii_word_runs(lowered), looks_like_meeting_code);
}

bool matches_teams(std::string_view lowered)
{
    static constexpr std::array kNonMeetingPrefixes {
        "new tab"sv, "chat | microsoft teams"sv, "activity | microsoft teams"sv, "calendar | microsoft teams"sv,
        "teams and channels | microsoft teams"sv,
    };
    // The bare product name is compared whole, because titles of real calls contain it as well.
    // The other windows are known by how they begin, and the main window by a phrase anywhere in
    // its title.
    if (lowered == "microsoft teams" || starts_with_any(lowered, kNonMeetingPrefixes)
        || lowered.find("microsoft teams, main window") != std::string_view::npos)
        return false;
    static std::array const join_markers { "meetup-join"s, joined(kTeamsPersonalHost, "/meet"), "pre-join-calling"s, "/pre-join"s };
    // A join address is proof enough and needs no in-call phrase.
    if (contains_any(lowered, join_markers))
        return true;
    static constexpr std::array teams_markers { "microsoft teams"sv, kTeamsWorkHost, kTeamsPersonalHost };
    // "meeting with sales | microsoft teams" has both a marker and a phrase and matches; "budget |
    // microsoft teams" has only the marker and does not.
    return contains_any(lowered, teams_markers) && contains_any(lowered, kGenericInCallTitles);
}

bool matches_zoom(std::string_view lowered, bool native)
{
    auto const& rule = rule_for(MeetingPlatform::Zoom);
    // Exclusion is tested first and wins: a title that starts with "zoom workplace" is refused
    // even if "zoom meeting" follows.
    if (starts_with_any(lowered, rule.excluded_titles))
        return false;
    // Without the desktop client, the sharing toolbar alone may belong to any other program.
    auto const& keywords = !native && !rule.strong_keywords.empty() ? rule.strong_keywords : rule.title_keywords;
    // With a native client the list also holds "screen sharing toolbar", so that title matches
    // there and is refused in a browser.
    return contains_any(lowered, keywords);
}

}

std::span<DetectionRule const> detection_rules()
{
    // A function-local static is built once, even when several threads make the first call
    // together, and lives until the program ends. The returned span and the references from
    // rule_for rely on that.
    static std::array<DetectionRule, 3> const rules = build_rules();
    return rules;
}

DetectionRule const& rule_for(MeetingPlatform platform)
{
    auto const rules = detection_rules();
    // The result is dereferenced without a test for the end, so each platform must have an entry
    // in build_rules before it is passed here.
    return *std::ranges::find(rules, platform, &DetectionRule::platform);
}

bool is_browser_name(std::string_view process_name)
{
    // An exact comparison with lower-case names; the caller has to pass the name in lower case.
    return std::ranges::find(kBrowserNames, process_name) != kBrowserNames.end();
}

std::span<std::string_view const> zoom_in_meeting_process_names() { return kZoomInMeetingProcessNames; }

bool is_generic_zoom_window_name(std::string_view lowered_title)
{
    return std::ranges::find(kGenericZoomWindowNames, lowered_title) != kGenericZoomWindowNames.end()
        || starts_with_any(lowered_title, kGenericZoomWindowPrefixes);
}

// For a title in its original letter case. A caller that tries one title against several platforms
// can lower it once and use match_lowered_title directly.
bool match_platform_rule(MeetingPlatform platform, std::string_view title, bool native)
{
    return match_lowered_title(platform, lower_case(title), native);
}

bool match_lowered_title(MeetingPlatform platform, std::string_view lowered, bool native)
{
    switch (platform) {
    case MeetingPlatform::Zoom:
        return matches_zoom(lowered, native);
    case MeetingPlatform::GoogleMeet:
        return matches_google_meet(lowered);
    case MeetingPlatform::Teams:
        return matches_teams(lowered);
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new platform has no case.
    return false;
}

// Accepts exactly three groups of 3, 4 and 3 ASCII letters joined by dashes, in either letter
// case. "abc-defg-hij" passes; "abc-defg" ends with part at 2 and fails; "abc-defg-hij-k" fails at
// its fourth piece.
bool looks_like_meeting_code(std::string_view text)
{
    constexpr std::array<std::size_t, 3> kPartLengths { 3, 4, 3 };
    std::size_t part = 0;
    std::size_t offset = 0;
    while (true) {
        auto const dash = text.find('-', offset);
        auto const piece = text.substr(offset, dash == std::string_view::npos ? std::string_view::npos : dash - offset);
        bool const letters = std::ranges::all_of(piece, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
        // The bound is tested before the index, so a fourth piece never reads past kPartLengths.
        // The length test also refuses an empty piece, which all_of would let through.
        if (part >= kPartLengths.size() || piece.size() != kPartLengths[part] || !letters)
            return false;
        ++part;
        if (dash == std::string_view::npos)
            return part == kPartLengths.size();
        // After a trailing dash the offset equals the text's size, which substr still permits; it
        // yields an empty piece that the next round refuses.
        offset = dash + 1;
    }
}

bool is_screen_sharing_title(std::string_view title) { return is_screen_sharing_lowered_title(lower_case(title)); }

bool is_screen_sharing_lowered_title(std::string_view lowered) { return contains_any(lowered, kScreenSharingTitles); }

}
