#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "shell/command_permissions.h"
#include "shell/embedded_files.h"

namespace mervalo::shell {

// One declared window; sizes are logical pixels.
struct WindowSpec {
    std::string label;
    std::string title;
    int width;
    int height;
    int min_width;
    int min_height;
    std::optional<int> max_width;
    std::optional<int> max_height;
    bool maximized;
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
    bool decorations;
    bool transparent;
    bool shadow;
    bool always_on_top;
    bool skip_taskbar;
    bool focus;
    bool background_throttling;
    // False: the page runs in the main window's web process, which saves a process's memory and
    // start. A window that must answer while the main page works, and go on when that process
    // fails (the widget, which controls a recording), keeps its own.
    bool own_web_process;
    // Files and links dropped on the window go nowhere; otherwise they reach the page's drop zones.
    bool shell_takes_drops;
};

// Everything the shell is started with, fixed when the program is built.
struct AppContext {
    std::vector<WindowSpec> windows;
    // The Content-Security-Policy header sent with every page.
    std::string content_security_policy;
    CommandPermissions permissions;
    std::vector<std::string> opener_scope;
    EmbeddedFiles const* interface_files;
    std::string window_icon_png;
    std::string tray_icon_png;
};

// A development build beside the local service double also opens the double's own pages (its
// sign-in), which are plain http on the loopback address: the opener admits that one origin,
// "http://127.0.0.1:<port>", besides its declared https scope. Anything else is refused, so
// that no build can widen the opener to other hosts this way.
[[nodiscard]] Result<void> admit_development_origin(AppContext&, std::string_view origin);

// Builds the context from the declared configuration (windows, content-security policy,
// command list and grants, icons) and the interface's files.
[[nodiscard]] Result<AppContext> build_app_context(EmbeddedFiles const& configuration, EmbeddedFiles const& interface);

}
