#pragma once

// Internal to the shell: the GTK windows and their web views.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_context.h"
#include "shell/gobject_ptr.h"

namespace mervalo::shell {

inline constexpr std::string_view kPageScheme = "mervalo-app";
inline constexpr std::string_view kAssetScheme = "mervalo-asset";
inline constexpr std::string_view kPageOrigin = "mervalo-app://localhost";
// The origin's root: the page server answers it with the page, and the interface's router reads
// it as its home route (a window opened at "/index.html" would show the router's not-found view).
inline constexpr std::string_view kPageUrl = "mervalo-app://localhost/";

// Whether the address lies in our page origin: the page scheme on "localhost", with no port and
// no user. Only such a document may call the shell, hear its events or be navigated to.
[[nodiscard]] bool is_page_origin(std::string_view uri);

// On a busy two-core computer the sign-in page shows 3-4 s after the page's load: the page still
// renders its loading state, settles the session and fetches its screen's code. The hidden
// windows' pages wait that long for it, with room to spare, and no longer.
inline constexpr std::chrono::milliseconds kFirstScreenWait { 8000 };

struct WebWindow {
    WindowSpec spec;
    GtkWindow* window;      // owned by GTK's toplevel list until destroyed
    WebKitWebView* view;    // owned by the window
    WebKitUserContentManager* content; // owned by the view
    // Whether the document the view shows (the last one committed) is of our page origin.
    bool page_is_ours = false;
};

enum class CloseDecision { Close, Prevent };

struct WindowCallbacks {
    // A close request (the title bar's button, the window manager, a page's close call).
    std::function<CloseDecision(std::string_view label)> close_requested;
    std::function<void(std::string_view label, int width, int height)> resized;
    // The window became the active one (the window manager gave it the keyboard focus).
    std::function<void(std::string_view label)> focused;
    // A link that the user followed out of our page, or asked to open in a new window: the
    // window never leaves the page, so the link may be handed to the system's browser.
    std::function<void(std::string const& url)> link_followed;
};

// The application's windows: one web context with persistent website data shared by all,
// each window with its own view of the same page.
class WebWindows {
public:
    // No website data folder keeps the views' storage in memory.
    explicit WebWindows(std::optional<std::filesystem::path> website_data);
    ~WebWindows();
    WebWindows(WebWindows const&) = delete;
    WebWindows& operator=(WebWindows const&) = delete;

    [[nodiscard]] WebKitWebContext* context() const { return m_context.get(); }

    // Creates every declared window hidden. The first declared (the main window) starts loading
    // `url` at once; the others start once its page has put its first screen on screen (the page
    // marks it), has finished loading while its window is not shown, or failed, or once one of
    // them is shown, so that the page the user waits for does not share the processor with pages
    // nobody sees yet; past `first_screen_wait` from the main page's load they start anyway (a page
    // that never marks, a window that never paints). The script runs in each page before its own
    // scripts.
    void create(std::vector<WindowSpec> const&, std::string_view url, WindowCallbacks,
        std::function<std::string(std::string_view label)> start_script, GdkPixbuf* icon,
        std::chrono::milliseconds first_screen_wait = kFirstScreenWait);

    [[nodiscard]] WebWindow* find(std::string_view label);
    [[nodiscard]] std::vector<WebWindow*> all();
    // Destroys the window (a close that is not prevented); its label then names nothing.
    void destroy(std::string_view label);

private:
    void wait_for_first_screen(WebKitWebView* main);
    void end_first_screen_wait();
    void start_waiting_pages();

    GObjectPtr<WebKitWebContext> m_context;
    // Ends a wait for the main page's first screen when the windows go first.
    GObjectPtr<GCancellable> m_first_screen_wait;
    guint m_first_screen_deadline = 0;
    std::chrono::milliseconds m_first_screen_limit = kFirstScreenWait;
    std::string m_url;
    std::vector<WebKitWebView*> m_waiting_views;
    std::vector<std::unique_ptr<WebWindow>> m_windows;
    WindowCallbacks m_callbacks;
};

// Window functions offered to the window manager, which GTK 3 only sets as hints.
void apply_window_functions(WebWindow const&);

// Runs the script in the window's page when that page is ours; a document of another origin
// never hears the core. Main thread.
void run_in_our_page(WebWindow const&, std::string const& script);

}
