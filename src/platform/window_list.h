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
    // The windows that are shown and not hidden, in the order the window manager keeps them;
    // empty when titles are not readable or the list cannot be read.
    [[nodiscard]] virtual std::vector<WindowInfo> visible_windows(WindowOwners) = 0;
    // Nothing will be listed for a while: lets go of what a list keeps up to date between
    // listings. The next listing reads the windows afresh.
    virtual void stop_following() {}
};

}
