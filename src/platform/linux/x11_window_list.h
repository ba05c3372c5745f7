#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/window_list.h"

namespace mervalo::platform {

// The X11 display named by DISPLAY, unless the session is a Wayland one: there only the
// windows of X11 programs could be seen, so titles count as unreadable, as without a display.
[[nodiscard]] std::optional<std::string> readable_x11_display();

// The windows that an EWMH window manager lists in `_NET_CLIENT_LIST` on an X11 display.
// Titles come from `_NET_WM_NAME`, else `WM_NAME`; the owner from `WM_CLASS`, else the name of
// the `_NET_WM_PID` process. On Wayland, or without a display, titles are not readable.
//
// What it has read it keeps, and the X server tells it what changed (property, map, reparent
// and destroy events on the listed windows and their frames), so a listing where nothing changed
// costs the server nothing: it is not even woken up.
//
// It speaks XCB rather than Xlib: Xlib reports a window that vanished mid-scan through one
// process-wide error handler, which the GTK shell owns; XCB answers each request on its own.
// Use from one thread at a time.
class X11WindowList final : public WindowList {
public:
    // Without a display titles are never readable. The connection opens on first use and
    // again after it broke.
    explicit X11WindowList(std::optional<std::string> display = readable_x11_display());
    ~X11WindowList() override;

    bool titles_readable() override;
    std::vector<WindowInfo> visible_windows(WindowOwners) override;
    void stop_following() override;

private:
    class Connection;

    Connection* connection();

    std::optional<std::string> m_display;
    std::unique_ptr<Connection> m_connection;
};

// A list on the display that is readable now.
[[nodiscard]] std::unique_ptr<WindowList> open_x11_window_list();

}
