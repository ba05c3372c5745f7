#pragma once

// Internal to the shell: the shell's own commands that a page may call ("plugin:event|emit",
// "plugin:window|<operation>", "plugin:dialog|message", "plugin:opener|open_url").

#include <functional>
#include <span>
#include <string>

#include "platform/shell.h"
#include "shell/ipc_bridge.h"
#include "shell/updater_plugin.h"
#include "shell/web_windows.h"

namespace mervalo::shell {

class GtkShellCommands final : public ShellCommands {
public:
    // `close` runs a window's close request as if its close button had been pressed.
    GtkShellCommands(WebWindows&, platform::Shell&, std::span<std::string const> opener_scope,
        std::function<void(std::string_view label)> close);

    void run_shell_command(std::string_view caller, std::string_view group, std::string_view command,
        nlohmann::json const& args, commands::Responder) override;

private:
    void run_window_command(std::string_view label, std::string_view command, nlohmann::json const& args, commands::Responder);

    WebWindows& m_windows;
    platform::Shell& m_shell;
    std::span<std::string const> m_opener_scope;
    std::function<void(std::string_view)> m_close;
    UpdaterPlugin m_updater { m_shell, installed_updater_settings() };
};

// Per-window title-bar theme; GTK 3 only offers it as a hint to the window manager on X11.
void apply_window_theme(GtkWindow*, platform::TitleBarTheme);
void start_window_drag(GtkWindow*);

}
