/*
 * Keeps a table from command name to the window labels that may call it, filled by the constructor
 * and only narrowed afterwards by revoke. A call passes when both its command and its label are
 * found, so allows gives the same false for an unknown command and for a revoked one. The free
 * functions word the refusals and match URLs against shell patterns.
 */
#include "shell/command_permissions.h"

#include <fnmatch.h>

#include <fmt/format.h>

namespace mervalo::shell {

CommandPermissions::CommandPermissions(std::vector<std::string> bridge, std::span<std::string const> shell_commands,
    std::span<std::string const> windows)
    : m_bridge(std::move(bridge))
{
    // A name present in both lists gets one merged entry, so command_count counts distinct names.
    auto const grant_all = [&](std::span<std::string const> commands) {
        for (auto const& command : commands)
            m_grants[command].insert(windows.begin(), windows.end());
    };
    grant_all(m_bridge);
    grant_all(shell_commands);
}

bool CommandPermissions::allows(std::string_view command, std::string_view window_label) const
{
    auto const grant = m_grants.find(command);
    return grant != m_grants.end() && grant->second.contains(window_label);
}

void CommandPermissions::revoke(std::string_view command, std::string_view window_label)
{
    if (auto const grant = m_grants.find(command); grant != m_grants.end()) {
        if (auto const label = grant->second.find(window_label); label != grant->second.end())
            grant->second.erase(label);
    }
}

std::string acl_refusal_text(std::string_view command)
{
    return fmt::format("Command {} not allowed by ACL", command);
}

std::string command_not_found_text(std::string_view command)
{
    return fmt::format("Command {} not found", command);
}

std::string plugin_not_found_text(std::string_view plugin)
{
    return fmt::format("plugin {} not found", plugin);
}

bool url_in_scope(std::string_view url, std::span<std::string const> patterns)
{
    std::string const text(url);
    for (auto const& pattern : patterns) {
        if (::fnmatch(pattern.c_str(), text.c_str(), 0) == 0)
            return true;
    }
    return false;
}

}
