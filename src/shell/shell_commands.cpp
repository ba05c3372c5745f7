/*
 * Routes a page's command to the plug-in of its group and hands over the responder with it. The
 * stateless groups are free functions given just the windows, hooks or server they need, while
 * deep links and the updater are members that keep state between calls. A group that matches none
 * is refused here, and an unknown command is left to the plug-in.
 */
#include "shell/shell_commands.h"

#include "shell/autostart_plugin.h"
#include "shell/command_permissions.h"
#include "shell/dialog_plugin.h"
#include "shell/notification_plugin.h"
#include "shell/process_plugin.h"
#include "shell/window_plugin.h"

namespace mervalo::shell {

// The windows, shell, playback server and scope strings are borrowed and must outlive this object;
// the hooks are owned.
GtkShellCommands::GtkShellCommands(WebWindows& windows, platform::Shell& shell, PlaybackServer& playback,
    std::span<std::string const> opener_scope, ShellHooks hooks, PluginHooks plugins)
    : m_windows(windows)
    , m_shell(shell)
    , m_playback(playback)
    , m_opener_scope(opener_scope)
    , m_hooks(std::move(hooks))
    , m_plugins(std::move(plugins))
{
}

void GtkShellCommands::run_shell_command(std::string_view caller, std::string_view group, std::string_view command,
    nlohmann::json const& args, commands::Responder respond)
{
    // The call holds views and a reference to the arguments, so a plug-in that answers later must
    // copy what it needs.
    PluginCall const call { caller, group, command, args };
    if (group == "event")
        return run_event_command(call, m_shell, std::move(respond));
    if (group == "window")
        return run_window_command(call, m_windows, m_hooks.close, std::move(respond));
    if (group == "deep-link")
        return m_deep_links.run_command(call, std::move(respond));
    if (group == "autostart")
        return run_autostart_command(call, m_plugins, std::move(respond));
    if (group == "dialog")
        return run_dialog_command(call, m_windows, std::move(respond));
    if (group == "notification")
        return run_notification_command(call, std::move(respond));
    if (group == "opener")
        return run_opener_command(call, m_opener_scope, m_hooks.open_url, std::move(respond));
    if (group == "playback")
        return run_playback_command(call, m_hooks.playback_scope, m_playback, std::move(respond));
    if (group == "process")
        return run_process_command(call, m_shell, m_hooks.restart, std::move(respond));
    if (group == "updater")
        return m_updater.run_command(command, args, std::move(respond));
    respond(commands::refusal_reply(plugin_not_found_text(group)));
}

}
