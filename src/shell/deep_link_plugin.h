#pragma once

// Internal to the shell: the deep links the application was opened with
// ("plugin:deep-link|get_current"). The desktop entry hands a link of the application's scheme
// to the program as an argument; a link for a running instance arrives with the arguments of the
// second launch instead ("mervalo://second-instance").

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/invoke.h"
#include "shell/plugin_call.h"
#include "shell/plugin_hooks.h"

namespace mervalo::shell {

// Whether the text is a link of the application's scheme ("mervalo:", in any letter case).
[[nodiscard]] bool is_deep_link(std::string_view);
[[nodiscard]] std::vector<std::string> deep_links_among(std::span<std::string const> arguments);

// "get_current" answers the links among the launch arguments, or null when there are none.
void run_deep_link_command(PluginCall const&, PluginHooks const&, commands::Responder);

}
