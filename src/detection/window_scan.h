#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mervalo::platform {
class ProcessList;
class WindowList;
}

namespace mervalo::detection {

// Lower-cased names of the running processes.
using ProcessNames = std::set<std::string, std::less<>>;

// Lists the processes once; each name is reduced to its last path component and lower-cased,
// empty names are left out.
[[nodiscard]] ProcessNames running_process_names(platform::ProcessList&);
[[nodiscard]] bool is_running(ProcessNames const&, std::string_view name);
// One of the processes that only run during a Zoom meeting.
[[nodiscard]] bool zoom_meeting_in_progress(ProcessNames const&);

// A listed window title and its lower-cased form, which every rule compares with.
struct WindowTitle {
    std::string text;
    std::string lowered;
};

// The titles of the windows on screen, trimmed, in the order the window list gives them; empty
// when titles cannot be read. While a Zoom meeting is in progress, a Zoom window whose own title
// names the meeting (not a generic Zoom window, not already a Zoom meeting title) is listed with
// " - Zoom Meeting" appended, so that the Zoom rule recognises it.
[[nodiscard]] std::vector<WindowTitle> scan_meeting_windows(platform::WindowList&, ProcessNames const&);

}
