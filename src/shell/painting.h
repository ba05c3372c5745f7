#pragma once

// How the web views paint their pages. WebKit composites a page's layers with OpenGL; on a computer
// without a graphics processor Mesa does that work in software, and the page's process then spends
// far more processor time at start and memory at rest than painting the page straight into the
// window's memory would. So a machine with no GPU render node paints that way, and any machine
// with one keeps WebKit's compositing.

#include <filesystem>
#include <system_error>

#include <webkit2/webkit2.h>

namespace mervalo::shell {

inline constexpr char const* kRenderNodeFolder = "/dev/dri";

// Whether the folder holds a GPU render node ("renderD128" and on); a folder that is missing or
// unreadable holds none.
[[nodiscard]] inline bool has_render_node(std::filesystem::path const& folder = kRenderNodeFolder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

inline void choose_painting(WebKitSettings* settings, bool graphics_processor)
{
    if (!graphics_processor)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}
