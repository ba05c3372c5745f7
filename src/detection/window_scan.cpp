/*
 * Turns the process list into a set of lower-cased base names and the visible windows into trimmed
 * titles paired with their lower-cased form. The name set is taken first, because it decides
 * whether a Zoom meeting runs and thus whether window owners are read and titles extended.
 */
#include "detection/window_scan.h"

#include <algorithm>

#include "detection/meeting_platform.h"
#include "detection/rules.h"
#include "detection/unicode_text.h"
#include "platform/process_list.h"
#include "platform/window_list.h"

namespace mervalo::detection {
namespace {

bool is_zoom_owner(std::string_view owner)
{
    auto const lowered = lower_case(owner);
    return lowered.find("zoom") != std::string::npos && lowered.find("zoominstaller") == std::string::npos;
}

WindowTitle listed_title(platform::WindowInfo const& window, bool zoom_in_meeting)
{
    std::string title(trim_whitespace(window.title));
    auto lowered = lower_case(title);
    // The empty test matters: an untitled Zoom window would otherwise become " - Zoom Meeting" and
    // pass the caller's filter for empty titles.
    if (title.empty() || !zoom_in_meeting || !is_zoom_owner(window.owner) || is_generic_zoom_window_name(lowered)
        || match_lowered_title(MeetingPlatform::Zoom, lowered, true))
        return { std::move(title), std::move(lowered) };
    // Lower-casing and appending commute: the suffix is ASCII.
    return { title + " - Zoom Meeting", lowered + " - zoom meeting" };
}

}

ProcessNames running_process_names(platform::ProcessList& processes)
{
    ProcessNames names;
    for (auto const& name : processes.process_names()) {
        // A path such as "/opt/zoom/ZoomLauncher" becomes "zoomlauncher"; a name ending in a slash
        // leaves nothing and is dropped.
        auto const slash = name.rfind('/');
        auto base = lower_case(slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1));
        if (!base.empty())
            names.insert(std::move(base));
    }
    return names;
}

// An exact match, so the name must already be lower-case.
bool is_running(ProcessNames const& names, std::string_view name) { return names.contains(name); }

bool zoom_meeting_in_progress(ProcessNames const& names)
{
    return std::ranges::any_of(zoom_in_meeting_process_names(), [&](std::string_view name) { return is_running(names, name); });
}

std::vector<WindowTitle> scan_meeting_windows(platform::WindowList& windows, ProcessNames const& names)
{
    if (!windows.titles_readable())
        return {};
    bool const zoom_in_meeting = zoom_meeting_in_progress(names);
    std::vector<WindowTitle> titles;
    // The owner is consulted only during a Zoom meeting, so it is requested only then.
    auto const owners = zoom_in_meeting ? platform::WindowOwners::Read : platform::WindowOwners::Skip;
    for (auto const& window : windows.visible_windows(owners))
        if (auto title = listed_title(window, zoom_in_meeting); !title.text.empty())
            titles.push_back(std::move(title));
    return titles;
}

}
