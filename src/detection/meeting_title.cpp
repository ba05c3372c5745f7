/*
 * Derives a readable meeting name from a window title, or none when the title says nothing useful.
 * Excluded windows are turned away first, then the ends are trimmed, and only the cleaned text is
 * tested for a bare code and for length.
 */
#include "detection/meeting_title.h"

#include <algorithm>
#include <array>

#include "detection/rules.h"
#include "detection/unicode_text.h"

namespace mervalo::detection {
namespace {

using namespace std::string_view_literals;

// Cut in this order, each at most once, so "x - Zoom - Google Chrome" loses both.
constexpr std::array kBrowserSuffixes {
    " - Google Chrome"sv, " \u2014 Google Chrome"sv, " - Microsoft Edge"sv, " - Mozilla Firefox"sv, " - Brave"sv,
    " | Microsoft Teams"sv, " - Zoom"sv,
};
constexpr std::array kMeetPrefixes { "Meet - "sv, "Meet \u2013 "sv, "Meet \u2014 "sv };

constexpr std::string_view kEllipsis = "...";

}

std::optional<std::string> suggested_meeting_title(MeetingPlatform platform, std::string_view window_title)
{
    auto const unmarked = remove_direction_marks(window_title);
    auto const lowered = lower_case(unmarked);
    auto const& excluded = rule_for(platform).excluded_titles;
    // Exclusions are lower-case prefixes, so they are compared with the lowered copy, while the
    // result keeps the original letter case.
    if (std::ranges::any_of(excluded, [&](auto const& title) { return lowered.starts_with(title); }))
        return std::nullopt;

    std::string_view text = trim_whitespace(unmarked);
    // One pass in list order: "Standup - Google Chrome - Zoom" loses only " - Zoom", because the
    // Chrome suffix was tried before it stood at the end.
    for (auto const suffix : kBrowserSuffixes)
        if (text.ends_with(suffix))
            text.remove_suffix(suffix.size());
    if (auto const prefix = std::ranges::find_if(kMeetPrefixes, [&](auto p) { return text.starts_with(p); }); prefix != kMeetPrefixes.end())
        text.remove_prefix(prefix->size());

    auto title = collapse_whitespace(text);
    // Has to follow the prefix cut: "Meet - abc-defg-hij" is recognised as a bare code only once
    // "Meet - " is gone.
    if (looks_like_meeting_code(title))
        return std::nullopt;
    // Keeps 117 scalars and adds the three dots, which gives exactly 120. Counting scalars, not
    // bytes, avoids cutting a character in half.
    if (scalar_count(title) > kSuggestedTitleMaxLength)
        title = std::string(first_scalars(title, kSuggestedTitleMaxLength - kEllipsis.size())) + std::string(kEllipsis);
    if (scalar_count(title) < 2)
        return std::nullopt;
    return title;
}

}
