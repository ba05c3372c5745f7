/*
 * Builds, compares and merges the text keys that tell meetings apart. A key starts as the platform
 * alone and gains a code once a window title shows one, so comparison treats a missing code as
 * unknown, not as different.
 */
#include "detection/meeting_key.h"

#include <fmt/format.h>

#include "detection/rules.h"
#include "detection/unicode_text.h"

namespace mervalo::detection {
namespace {

bool is_zoom_number_length(std::size_t digits) { return digits >= 9 && digits <= 11; }

// Digits may be grouped by blanks or "-" ("123 456 7890"); any other character ends a number.
std::optional<std::string> zoom_meeting_number(std::string_view title)
{
    std::string run;
    for (char const c : title) {
        if (c >= '0' && c <= '9') {
            run += c;
        } else if (c != ' ' && c != '-') {
            // In "Room 12, 987 654 321" the comma drops the two-digit run "12", and the later
            // digits join into "987654321".
            if (is_zoom_number_length(run.size()))
                return run;
            run.clear();
        }
    }
    // A number at the very end of the title has no following character to close it.
    if (is_zoom_number_length(run.size()))
        return run;
    return std::nullopt;
}

}

MeetingKeyParts split_meeting_key(std::string_view key)
{
    auto const colon = key.find(':');
    // For "zoom:" the whole text, colon included, is returned as the platform.
    if (colon == std::string_view::npos || colon + 1 == key.size())
        return { key, std::nullopt };
    return { key.substr(0, colon), key.substr(colon + 1) };
}

std::string meeting_key(MeetingPlatform platform, std::optional<std::string_view> window_title)
{
    auto const key = platform_key(platform);
    if (!window_title)
        return std::string(key);
    auto const lowered = lower_case(*window_title);
    // Codes are searched in the lowered title, so the same code in another letter case gives the
    // same key.
    for (auto const run : ascii_word_runs(lowered))
        if (looks_like_meeting_code(run))
            return fmt::format("{}:{}", key, run);
    if (platform == MeetingPlatform::Zoom)
        if (auto const number = zoom_meeting_number(*window_title))
            return fmt::format("{}:{}", key, *number);
    return std::string(key);
}

bool meeting_keys_match(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    auto const left = split_meeting_key(a);
    auto const right = split_meeting_key(b);
    if (left.platform != right.platform)
        return false;
    // The match does not carry over: "zoom" matches both "zoom:123456789" and "zoom:987654321",
    // yet those two do not match each other.
    return !left.code || !right.code || *left.code == *right.code;
}

std::string merge_meeting_keys(std::string_view tracked, std::string_view candidate)
{
    // A code already tracked is kept even if the candidate brings another one.
    if (!split_meeting_key(tracked).code && split_meeting_key(candidate).code)
        return std::string(candidate);
    return std::string(tracked);
}

}
