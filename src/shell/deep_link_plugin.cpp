#include "shell/deep_link_plugin.h"

#include <algorithm>
#include <cctype>

namespace mervalo::shell {
namespace {

constexpr std::string_view kScheme = "mervalo:";

}

bool is_deep_link(std::string_view text)
{
    return text.size() >= kScheme.size()
        && std::ranges::equal(text.substr(0, kScheme.size()), kScheme,
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::vector<std::string> deep_links_among(std::span<std::string const> arguments)
{
    std::vector<std::string> links;
    std::ranges::copy_if(arguments, std::back_inserter(links), [](std::string const& argument) { return is_deep_link(argument); });
    return links;
}

void run_deep_link_command(PluginCall const& call, PluginHooks const& hooks, commands::Responder respond)
{
    if (call.command != "get_current")
        return answer_not_found(call, respond);
    auto const links = deep_links_among(hooks.launch_arguments);
    respond(commands::ok_reply(links.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(links)));
}

}
