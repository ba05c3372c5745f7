#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mervalo::shell {

// Which window may call which command. A page may call an application command by its plain
// name and one of the shell's own commands as "plugin:<group>|<command>"; anything not granted
// to the calling window's label is refused before it runs.
class CommandPermissions {
public:
    // The application's commands (the `bridge` permission, in the dispatcher's order) and the
    // shell's commands, all granted alike to each of the windows.
    CommandPermissions(std::vector<std::string> bridge, std::span<std::string const> shell_commands,
        std::span<std::string const> windows);

    [[nodiscard]] bool allows(std::string_view command, std::string_view window_label) const;
    // The application's commands in the dispatcher's order.
    [[nodiscard]] std::span<std::string const> bridge() const { return m_bridge; }
    [[nodiscard]] std::size_t command_count() const { return m_grants.size(); }

    // Narrows the grant of one command, for windows that must not call it.
    void revoke(std::string_view command, std::string_view window_label);

private:
    std::vector<std::string> m_bridge;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> m_grants;
};

[[nodiscard]] std::string acl_refusal_text(std::string_view command);
[[nodiscard]] std::string command_not_found_text(std::string_view command);
[[nodiscard]] std::string plugin_not_found_text(std::string_view plugin);

// Whether the URL matches one of the patterns, where "*" stands for any run of characters.
[[nodiscard]] bool url_in_scope(std::string_view url, std::span<std::string const> patterns);

}
