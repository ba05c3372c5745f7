#pragma once

#include <mutex>
#include <optional>

#include "platform/shell.h"

namespace mervalo::cli {

// The shell of a process without windows: every event is printed on standard output as one JSON
// line, {"event":NAME,"payload":...}; window, tray and dialog requests do nothing, and a request
// to exit is only remembered.
class ConsoleShell final : public platform::Shell {
public:
    void emit(std::string_view event, nlohmann::ordered_json const& payload) override;
    void show_window(std::string_view) override { }
    void hide_window(std::string_view) override { }
    void minimize_window(std::string_view) override { }
    void unminimize_window(std::string_view) override { }
    void maximize_window(std::string_view) override { }
    void focus_window(std::string_view) override { }
    void set_window_resizable(std::string_view, bool) override { }
    void set_window_maximizable(std::string_view, bool) override { }
    void set_window_always_on_top(std::string_view, bool) override { }
    void set_window_title(std::string_view, std::string_view) override { }
    void set_window_theme(std::string_view, platform::TitleBarTheme) override { }
    std::optional<platform::WindowState> window_state(std::string_view) override { return std::nullopt; }
    void open_devtools(std::string_view) override { }
    void close_devtools(std::string_view) override { }
    void set_tray_look(platform::TrayLook const&) override { }
    std::optional<std::filesystem::path> ask_save_path(platform::SaveDialogRequest const&) override { return std::nullopt; }
    platform::StartupDialogAnswer ask_startup_retry(std::string_view) override { return platform::StartupDialogAnswer::Close; }
    void exit(int code) override;

    // Prints one line on standard output, never in the middle of another.
    void print_line(std::string_view line);
    // The exit code that a command asked for, if one did.
    [[nodiscard]] std::optional<int> exit_requested() const;

private:
    mutable std::mutex m_mutex;
    std::optional<int> m_exit_code; // Guarded by m_mutex.
    std::mutex m_output_mutex;
};

}
