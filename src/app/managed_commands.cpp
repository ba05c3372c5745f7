/*
 * Stands between the pages and a dispatcher that arrives later, forwarding each call once manage()
 * has supplied one. Until then a known command gets a refusal as its reply, while an unknown name
 * returns false with no reply.
 */
#include "app/managed_commands.h"

#include <fmt/format.h>

#include "commands/command_table.h"

namespace mervalo::app {

void ManagedCommands::manage(std::shared_ptr<commands::CommandHandler> dispatcher)
{
    std::lock_guard lock(m_mutex);
    m_dispatcher = std::move(dispatcher);
}

bool ManagedCommands::dispatch_invoke(std::string_view name, nlohmann::json const& args, commands::Responder respond)
{
    std::shared_ptr<commands::CommandHandler> dispatcher;
    {
        // The lock covers only the copy, so a command runs without it and its dispatcher stays
        // alive even if manage() replaces it meanwhile.
        std::lock_guard lock(m_mutex);
        dispatcher = m_dispatcher;
    }
    if (dispatcher)
        return dispatcher->dispatch_invoke(name, args, std::move(respond));
    if (!commands::find_command(name))
        return false;
    respond(commands::refusal_reply(fmt::format(
        "state not managed for field `state` on command `{}`. You must call `.manage()` before using this command", name)));
    return true;
}

}
