#pragma once

#include "commands/command_table.h"
#include "commands/invoke.h"

namespace mervalo::commands {

// Matches a call to its command, reads its arguments and runs it: synchronous commands on the
// calling thread, asynchronous ones as one job on the blocking pool. Every call that names a
// command is answered exactly once.
class Dispatcher final : public CommandHandler {
public:
    Dispatcher(CommandContext, CommandTable);

    bool dispatch_invoke(std::string_view name, nlohmann::json const& args, Responder) override;
    // For callers that hold the payload as text (the command-line harness): object fields that
    // repeat are refused as the page's own JSON could never send them.
    bool dispatch_invoke_text(std::string_view name, std::string_view args_text, Responder);

private:
    void dispatch(CommandInfo const&, nlohmann::json payload, DuplicateFields, Responder);

    CommandContext m_context;
    CommandTable m_table;
};

// The table of every command body the application has.
[[nodiscard]] CommandTable build_command_table();

}
