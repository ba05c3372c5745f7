#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "detection/meeting_platform.h"

namespace mervalo::detection {

// The longest suggested title, in Unicode scalar values; a longer one ends in "...".
inline constexpr std::size_t kSuggestedTitleMaxLength = 120;

// A window title cleaned for use as a meeting's name: direction marks, browser suffixes and the
// Meet prefix removed, whitespace collapsed, long titles cut. None when the window is one of the
// platform's non-meeting windows, or when nothing but a meeting code or a single character is left.
[[nodiscard]] std::optional<std::string> suggested_meeting_title(MeetingPlatform, std::string_view window_title);

}
