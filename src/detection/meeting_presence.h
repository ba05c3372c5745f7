#pragma once

#include <vector>

#include "detection/meeting_platform.h"
#include "detection/window_scan.h"

namespace mervalo::detection {

// Whether a native process of the platform runs: one of its rule's processes that is not a browser.
[[nodiscard]] bool platform_is_native(MeetingPlatform, ProcessNames const&);
[[nodiscard]] bool any_rule_process_running(MeetingPlatform, ProcessNames const&);

// Whether the meeting being recorded is still on screen. Looser than finding a new meeting:
// a native Zoom or Teams client counts as present, and so does a screen-sharing toolbar.
[[nodiscard]] bool meeting_still_present(MeetingPlatform, ProcessNames const&, std::vector<WindowTitle> const&);

}
