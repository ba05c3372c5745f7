#pragma once

#include <string>
#include <vector>

namespace mervalo::platform {

struct WindowInfo {
    // UTF-8, as the window sets it (may be empty).
    std::string title;
    // The owning application: its class and instance names, else its process name; empty when
    // not asked for or unknown.
    std::string owner;
};

// Owners cost extra queries per window and matter only now and then.
enum class WindowOwners { Skip, Read };

// The windows on screen, as meeting detection sees them.
class WindowList {
public:
    virtual ~WindowList() = default;
    // Whether other programs' window titles can be read at all: the counterpart of the
    // screen-recording permission. Reading them asks nothing of the user.
    [[nodiscard]] virtual bool titles_readable() = 0;
    // Puts the questions of the next `visible_windows` to the window system now, so that it
    // answers them while the caller does other work; that call then describes the windows as
    // they were at this point. A later `start_listing` drops answers nobody collected, and may
    // then leave the listings that follow to `visible_windows` until one is collected again.
    virtual void start_listing() {}
    // The windows that are shown and not hidden, in the order the window manager keeps them;
    // empty when titles are not readable or the list cannot be read.
    [[nodiscard]] virtual std::vector<WindowInfo> visible_windows(WindowOwners) = 0;
};

}
