/*
 * Answers whether the screen can be recorded by asking the window list if titles are readable; a
 * request repeats that check and logs a warning on refusal.
 */
#include "screen_permission/screen_permission.h"

#include "log/log.h"
#include "platform/window_list.h"

namespace mervalo::screen_permission {

namespace {

constexpr std::string_view kLogTarget = "mervalo_lib::screen_permission";

}

bool screen_recording_granted(platform::WindowList& windows) { return windows.titles_readable(); }

bool request_screen_recording_access(platform::WindowList& windows)
{
    if (screen_recording_granted(windows))
        return true;
    log::warn(kLogTarget, "screen_recording_not_granted_requested");
    return false;
}

}
