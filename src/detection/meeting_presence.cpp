/*
 * Decides from running processes and window titles whether a recorded meeting is still there. The
 * checks go from processes alone to titles, and the first that settles the question returns, so
 * their order matters.
 */
#include "detection/meeting_presence.h"

#include <algorithm>

#include "detection/rules.h"

namespace mervalo::detection {
namespace {

bool any_title(std::vector<WindowTitle> const& titles, auto predicate)
{
    return std::ranges::any_of(titles, [&](WindowTitle const& title) { return predicate(title.lowered); });
}

bool any_sharing_title(std::vector<WindowTitle> const& titles) { return any_title(titles, is_screen_sharing_lowered_title); }

}

bool platform_is_native(MeetingPlatform platform, ProcessNames const& names)
{
    // The rules list browsers too, and those prove no native client. Google Meet's rule lists
    // nothing else, so it is never native.
    return std::ranges::any_of(rule_for(platform).process_names,
        [&](std::string const& name) { return !is_browser_name(name) && is_running(names, name); });
}

bool any_rule_process_running(MeetingPlatform platform, ProcessNames const& names)
{
    return std::ranges::any_of(rule_for(platform).process_names, [&](std::string const& name) { return is_running(names, name); });
}

bool meeting_still_present(MeetingPlatform platform, ProcessNames const& names, std::vector<WindowTitle> const& titles)
{
    // Without a process from the rule, leftover window titles count for nothing.
    if (!any_rule_process_running(platform, names))
        return false;
    if (platform == MeetingPlatform::Zoom && zoom_meeting_in_progress(names))
        return true;
    bool const zoom_desktop = is_running(names, kZoomWebDomain) || is_running(names, "zoom");
    // A desktop client running without "zoom.exe" does not prove a meeting by itself, so a meeting
    // or sharing title is required. This has to come before the native check below, which would
    // accept the process alone.
    if (platform == MeetingPlatform::Zoom && zoom_desktop && !is_running(names, "zoom.exe"))
        return any_title(titles, [](std::string_view lowered) { return match_lowered_title(MeetingPlatform::Zoom, lowered, true); })
            || any_sharing_title(titles);
    bool const native = platform_is_native(platform, names);
    if (native && platform != MeetingPlatform::GoogleMeet)
        return true;
    if (any_title(titles, [&](std::string_view lowered) { return match_lowered_title(platform, lowered, native); }))
        return true;
    // While a Meet tab is hidden behind a shared screen, the sharing bar's title still keeps the
    // meeting present.
    return platform == MeetingPlatform::GoogleMeet && any_sharing_title(titles);
}

}
