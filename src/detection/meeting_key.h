#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "detection/meeting_platform.h"

// A meeting key tells one meeting from another: the platform key alone, or the platform key, ":"
// and the meeting's code when its window title shows one.
namespace mervalo::detection {

struct MeetingKeyParts {
    std::string_view platform;
    // None when the key has no ":" or nothing follows its first ":".
    std::optional<std::string_view> code;
};

[[nodiscard]] MeetingKeyParts split_meeting_key(std::string_view key);

// The key of a platform's meeting seen with the window title, or the platform key alone without
// one. A Meet-style code anywhere in the title wins; for Zoom a 9 to 11 digit meeting number also
// serves, even when written in groups.
[[nodiscard]] std::string meeting_key(MeetingPlatform, std::optional<std::string_view> window_title);

// The same meeting: equal keys, or the same platform where at least one key has no code, or equal codes.
[[nodiscard]] bool meeting_keys_match(std::string_view a, std::string_view b);

// The key a tracked meeting keeps when a matching candidate is seen: it only ever gains a code.
[[nodiscard]] std::string merge_meeting_keys(std::string_view tracked, std::string_view candidate);

}
