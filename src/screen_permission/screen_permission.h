#pragma once

namespace mervalo::platform {
class WindowList;
}

namespace mervalo::screen_permission {

// Linux asks no permission to record the screen's sound. What the permission stands for is
// whether other programs' windows can be seen: granted on X11, never on Wayland, where window
// titles cannot be read.
[[nodiscard]] bool screen_recording_granted(platform::WindowList&);

// There is no prompt to show: answers whether access is there, logging when it is not.
[[nodiscard]] bool request_screen_recording_access(platform::WindowList&);

}
