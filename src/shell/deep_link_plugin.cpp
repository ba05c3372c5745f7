/*
 * Recognises links by their prefix and gates the arguments of second launches. While the gate is
 * open hand_over emits at once, otherwise it stores; main_page_loading closes the gate, and the
 * main page's next get_current opens it and sends what was stored, in order of arrival.
 */
#include "shell/deep_link_plugin.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace mervalo::shell {
namespace {

constexpr std::string_view kScheme = "mervalo:";
constexpr std::string_view kSecondInstanceEvent = "mervalo://second-instance";

}

bool is_deep_link(std::string_view text)
{
    // Only the text is lowered, so kScheme must stay lower case. "MERVALO:x" matches; "mervalo" is
    // one character short and fails before substr.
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

DeepLinkHandOff::DeepLinkHandOff(platform::Shell& shell, std::span<std::string const> launch_arguments)
    : m_shell(shell)
    , m_launch_links(deep_links_among(launch_arguments))
{
}

void DeepLinkHandOff::hand_over(std::vector<std::string> arguments)
{
    if (m_main_page_listens)
        return m_shell.emit(kSecondInstanceEvent, arguments);
    m_kept.push_back(std::move(arguments));
}

void DeepLinkHandOff::main_page_loading()
{
    m_main_page_listens = false;
}

void DeepLinkHandOff::run_command(PluginCall const& call, commands::Responder respond)
{
    if (call.command != "get_current")
        return answer_not_found(call, respond);
    // Both branches are spelled as JSON to give the conditional one type; an empty list becomes
    // null, not [].
    respond(commands::ok_reply(m_launch_links.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m_launch_links)));
    if (call.caller != platform::kMainWindow || m_main_page_listens)
        return;
    m_main_page_listens = true;
    // The exchange empties m_kept before the first emit, so no launch is sent twice.
    for (auto& arguments : std::exchange(m_kept, {}))
        m_shell.emit(kSecondInstanceEvent, arguments);
}

}
