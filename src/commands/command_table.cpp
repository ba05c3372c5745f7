/*
 * Looks up commands in the fixed list and in the table of bodies, so that a body can be registered
 * only under a listed name.
 */
#include "commands/command_table.h"

#include <stdexcept>

#include <fmt/format.h>

namespace mervalo::commands {

CommandInfo const* find_command(std::string_view name)
{
    for (auto const& command : kCommandList) {
        if (command.name.size() == name.size() && command.name == name)
            return &command;
    }
    return nullptr;
}

void CommandTable::add(std::string_view name, CommandBody body)
{
    auto const* command = find_command(name);
    if (!command)
        throw std::logic_error(fmt::format("{} is not a command", name));
    // The map holds only views, so the key is the list entry's name, not the caller's text, which
    // may end sooner.
    m_bodies.insert_or_assign(command->name, std::move(body));
}

CommandBody const* CommandTable::find(std::string_view name) const
{
    auto const found = m_bodies.find(name);
    return found == m_bodies.end() ? nullptr : &found->second;
}

Result<nlohmann::ordered_json> answer_null(Result<void> const& done)
{
    if (!done)
        return std::unexpected(done.error());
    return nullptr;
}

}
