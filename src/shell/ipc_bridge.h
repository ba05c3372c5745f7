#pragma once

// Internal to the shell: the pages' calls. A page posts {cmd, args} to the "mervalo" script
// message handler and awaits one reply in the wire form of commands/invoke.h. The calling
// window's label decides what it may call; application commands run on the command queue,
// the shell's own commands ("plugin:<group>|<command>") on the main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/invoke.h"
#include "shell/command_permissions.h"
#include "shell/command_queue.h"
#include "shell/web_windows.h"

namespace mervalo::shell {

// The shell's own commands, run on the main thread for the calling window. A group or command
// that does not exist answers with the shell's "not found" texts.
class ShellCommands {
public:
    virtual ~ShellCommands() = default;
    virtual void run_shell_command(std::string_view caller, std::string_view group, std::string_view command,
        nlohmann::json const& args, commands::Responder) = 0;
};

class IpcBridge {
public:
    IpcBridge(CommandPermissions const&, commands::CommandHandler&, ShellCommands&);
    IpcBridge(IpcBridge const&) = delete;
    IpcBridge& operator=(IpcBridge const&) = delete;

    // Installs the message handler in the window's page. Only a document of our page origin is
    // answered; any other has its calls rejected unread.
    void attach(WebWindows&, WebWindow const&);

    // Called on the main thread for each message, as the page sent it (JSON of any shape).
    void on_message(std::string_view label, nlohmann::json message, commands::Responder);
    // Refuses every later call and waits for the command in progress; main thread.
    void stop();

private:
    CommandPermissions const& m_permissions;
    commands::CommandHandler& m_handler;
    ShellCommands& m_shell_commands;
    CommandQueue m_queue;
    bool m_stopped { false };
};

// The script injected at document start into the window's page: `window.__MERVALO_SHELL__`
// with the window's label and the dispatch function through which events reach the page.
[[nodiscard]] std::string page_start_script(std::string_view label);
// The script that hands one event to a page.
[[nodiscard]] std::string event_script(std::string_view event, nlohmann::ordered_json const& payload);

}
