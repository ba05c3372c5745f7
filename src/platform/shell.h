#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mervalo::platform {

// The labels of the three windows.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kWidgetWindow = "widget";
inline constexpr std::string_view kDetectionWindow = "detection";

enum class TitleBarTheme { Light, Dark };

struct WindowState {
    bool visible;
    bool minimized;
    bool focused;
};

// What the tray shows about recording: the status line, which of start and stop is enabled,
// and the icon's tooltip.
struct TrayLook {
    std::string status_text;
    bool start_enabled;
    bool stop_enabled;
    std::string tooltip;
};

struct SaveDialogRequest {
    std::string proposed_name;
    std::string filter_label;
    std::vector<std::string> filter_extensions;
};

enum class StartupDialogAnswer { Retry, Close };

// The desktop shell as the core sees it. Window operations address windows by label; a label
// without a window does nothing, and no operation fails its caller. Every call may come from
// any thread: the shell carries window work to its main thread.
class Shell {
public:
    virtual ~Shell() = default;

    // Sends an event to every window; one sent before a page listens is lost.
    virtual void emit(std::string_view event, nlohmann::ordered_json const& payload) = 0;

    virtual void show_window(std::string_view label) = 0;
    virtual void hide_window(std::string_view label) = 0;
    virtual void minimize_window(std::string_view label) = 0;
    virtual void unminimize_window(std::string_view label) = 0;
    virtual void maximize_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
    virtual void set_window_resizable(std::string_view label, bool) = 0;
    virtual void set_window_maximizable(std::string_view label, bool) = 0;
    virtual void set_window_always_on_top(std::string_view label, bool) = 0;
    virtual void set_window_title(std::string_view label, std::string_view title) = 0;
    virtual void set_window_theme(std::string_view label, TitleBarTheme) = 0;
    // None when the window does not exist.
    [[nodiscard]] virtual std::optional<WindowState> window_state(std::string_view label) = 0;
    virtual void open_devtools(std::string_view label) = 0;
    virtual void close_devtools(std::string_view label) = 0;

    // Applied on the main thread before it returns.
    virtual void set_tray_look(TrayLook const&) = 0;

    // Blocks until the user chooses; none when the dialog was cancelled.
    [[nodiscard]] virtual std::optional<std::filesystem::path> ask_save_path(SaveDialogRequest const&) = 0;
    [[nodiscard]] virtual StartupDialogAnswer ask_startup_retry(std::string_view message) = 0;

    // Ends the event loop; the process exits with the code once the exit handlers ran.
    virtual void exit(int code) = 0;
};

}
