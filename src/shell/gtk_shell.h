#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/invoke.h"
#include "platform/shell.h"
#include "shell/app_context.h"
#include "shell/opener_plugin.h"
#include "shell/plugin_hooks.h"
#include "shell/tray_host.h"

namespace mervalo::shell {

class WebWindows;
struct WebWindow;
class IpcBridge;
class Tray;
class GtkShellCommands;
class DeepLinkHandOff;
class PlaybackServer;

enum class CloseRequest { Allow, Prevent };

// Opens the display; false when there is none.
[[nodiscard]] bool init_toolkit(int& argc, char**& argv);

// The desktop shell on GTK 3 and WebKitGTK: the declared windows with their pages, the page and
// asset schemes, the pages' calls and the core's events, the tray and the dialogs. It is built
// and driven on the GTK main thread; the Shell port's calls may come from any thread and are
// carried there.
class GtkShell final : public platform::Shell, public TrayHost {
public:
    struct Options {
        // Persistent website data (local storage) of the pages; none keeps it in memory.
        std::optional<std::filesystem::path> website_data;
        // The page every window loads.
        std::string page_url;
        PluginHooks plugins {};
        // Opens an address of the opener's scope in the system's handler (the browser for https):
        // the opener plug-in's calls and the links followed out of our page.
        UrlLauncher open_url = launch_default_handler;
    };

    // Call on the main thread after gtk_init. Every declared window is created hidden.
    GtkShell(AppContext const&, commands::CommandHandler&, Options);
    ~GtkShell() override;
    GtkShell(GtkShell const&) = delete;
    GtkShell& operator=(GtkShell const&) = delete;

    // Decides what a window's close request does; main thread.
    void on_close_requested(std::function<CloseRequest(std::string_view label)>);
    // Runs once on the main thread when the connection to the X display is lost while the main
    // loop runs, as when the session ends under X11, often before any signal comes; the process
    // then ends with code 1 without returning to the loop. Xlib has one such handler per process.
    void on_display_lost(std::function<void()>);
    // The folder whose files the asset scheme and the playback source serve; every request is
    // refused until it is set.
    void set_asset_scope(std::filesystem::path);

    // Runs the GTK main loop until exit() or a termination signal; answers the exit code. From then
    // until the shell is destroyed, a termination signal no longer ends the process by itself.
    int run_main_loop();
    // Stops taking the pages' calls and waits for the one in progress; for the process's end.
    void stop_command_calls();
    // Ends the event loop like exit(0), and asks the process to start again once it has shut down.
    void restart();
    [[nodiscard]] bool restart_requested() const { return m_restart_requested; }

    // platform::Shell
    void emit(std::string_view event, nlohmann::ordered_json const& payload) override;
    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void minimize_window(std::string_view label) override;
    void unminimize_window(std::string_view label) override;
    void maximize_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    void set_window_resizable(std::string_view label, bool) override;
    void set_window_maximizable(std::string_view label, bool) override;
    void set_window_always_on_top(std::string_view label, bool) override;
    void set_window_title(std::string_view label, std::string_view title) override;
    void set_window_theme(std::string_view label, platform::TitleBarTheme) override;
    std::optional<platform::WindowState> window_state(std::string_view label) override;
    void open_devtools(std::string_view label) override;
    void close_devtools(std::string_view label) override;
    void set_tray_look(platform::TrayLook const&) override;
    std::optional<std::filesystem::path> ask_save_path(platform::SaveDialogRequest const&) override;
    platform::StartupDialogAnswer ask_startup_retry(std::string_view message) override;
    void exit(int code) override;

    // TrayHost
    Result<void> build_tray(TrayMenuSpec const&, std::function<void(std::string_view id)> on_click) override;

    // Whether a status-notifier host shows the tray icon and its menu; main thread.
    [[nodiscard]] bool tray_host_present() const;

    // Where second launches hand their arguments to the main page; main thread.
    [[nodiscard]] DeepLinkHandOff& deep_links();

    // The windows, for the shell's own commands and for tests that drive the pages.
    [[nodiscard]] WebWindows& windows() { return *m_windows; }

private:
    // Runs the work on the main thread: inline there, else posted and awaited. Once the main
    // loop has ended, posted work no longer runs and the fallback is answered.
    template <typename Result>
    Result on_main(std::function<Result()> work, Result fallback);
    void on_main(std::function<void()> work);
    // Window work on the main thread; nothing when the label names no window.
    void with_window(std::string_view label, std::function<void(WebWindow&)> work);

    [[nodiscard]] std::optional<std::filesystem::path> asset_scope();

    // Before the windows: their pages' policy names its origin as long as they exist.
    std::unique_ptr<PlaybackServer> m_playback;
    std::unique_ptr<WebWindows> m_windows;
    std::unique_ptr<GtkShellCommands> m_shell_commands;
    std::unique_ptr<IpcBridge> m_bridge;
    std::unique_ptr<Tray> m_tray;
    std::function<CloseRequest(std::string_view)> m_close_handler;
    std::mutex m_scope_mutex;
    std::optional<std::filesystem::path> m_asset_scope; // Guarded by m_scope_mutex.
    std::atomic<bool> m_loop_ended { false };
    std::atomic<bool> m_exiting { false };
    std::atomic<bool> m_restart_requested { false };
    std::atomic<int> m_exit_code { 0 };
    // The termination signals' watches, from the main loop's start to the shell's end.
    std::array<unsigned, 2> m_signal_sources {};
};

}
