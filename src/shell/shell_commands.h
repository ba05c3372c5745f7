#pragma once

// Internal to the shell: the router of the shell's own commands that a page may call
// ("plugin:<group>|<command>"); each group is a plug-in of its own file.

#include <functional>
#include <span>
#include <string>

#include "platform/shell.h"
#include "shell/deep_link_plugin.h"
#include "shell/ipc_bridge.h"
#include "shell/opener_plugin.h"
#include "shell/playback_plugin.h"
#include "shell/plugin_hooks.h"
#include "shell/updater_plugin.h"
#include "shell/web_windows.h"

namespace mervalo::shell {

// What the plug-ins need of the shell that hosts them.
struct ShellHooks {
    // Runs a window's close request as if its close button had been pressed.
    std::function<void(std::string_view label)> close;
    // Ends the event loop and starts the process again.
    std::function<void()> restart;
    UrlLauncher open_url = launch_default_handler;
    // The folder whose recordings the playback source may serve.
    PlaybackScope playback_scope;
};

class GtkShellCommands final : public ShellCommands {
public:
    GtkShellCommands(WebWindows&, platform::Shell&, PlaybackServer&, std::span<std::string const> opener_scope, ShellHooks,
        PluginHooks);

    void run_shell_command(std::string_view caller, std::string_view group, std::string_view command,
        nlohmann::json const& args, commands::Responder) override;

    [[nodiscard]] DeepLinkHandOff& deep_links() { return m_deep_links; }

private:
    WebWindows& m_windows;
    platform::Shell& m_shell;
    PlaybackServer& m_playback;
    std::span<std::string const> m_opener_scope;
    ShellHooks m_hooks;
    PluginHooks m_plugins;
    DeepLinkHandOff m_deep_links { m_shell, m_plugins.launch_arguments };
    UpdaterPlugin m_updater { m_shell, installed_updater_settings() };
};

}
