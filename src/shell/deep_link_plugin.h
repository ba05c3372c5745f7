#pragma once

// Internal to the shell: the deep links that reach the main page. The desktop entry hands a link
// of the application's scheme to the program as an argument: the links the application was opened
// with answer "plugin:deep-link|get_current"; a link for a running instance arrives with the
// arguments of the second launch instead ("mervalo://second-instance").

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/invoke.h"
#include "platform/shell.h"
#include "shell/plugin_call.h"

namespace mervalo::shell {

// Whether the text is a link of the application's scheme ("mervalo:", in any letter case).
[[nodiscard]] bool is_deep_link(std::string_view);
[[nodiscard]] std::vector<std::string> deep_links_among(std::span<std::string const> arguments);

// An event sent before a page listens is lost, and a second launch may come while the main page
// is loading, the first time or again (a reload). The page listens for second launches before it
// asks for its links, so that ask tells the shell it is ready: second launches handed over from
// the start of the main page's load until that ask are kept, and sent right after its answer, each
// as the event it would have been, so that the page treats each as coming from a second launch.
// Every ask answers the launch's own links only; the other windows' asks release nothing.
// Main thread only.
class DeepLinkHandOff {
public:
    DeepLinkHandOff(platform::Shell&, std::span<std::string const> launch_arguments);

    // A second launch's arguments, unchanged, for the page's "mervalo://second-instance".
    void hand_over(std::vector<std::string> arguments);
    // The main window started loading a page: it hears nothing until it asks.
    void main_page_loading();
    // "get_current" answers the links among the launch arguments, or null when there are none.
    void run_command(PluginCall const&, commands::Responder);

private:
    platform::Shell& m_shell;
    std::vector<std::string> m_launch_links;
    bool m_main_page_listens = false;
    std::vector<std::vector<std::string>> m_kept;
};

}
