#pragma once

#include <memory>
#include <mutex>

#include "commands/invoke.h"

namespace mervalo::app {

// Carries the pages' calls to the dispatcher once set-up has built the application state. The
// windows exist (and their pages call) before that: a command called earlier is refused with
// the shell's text naming the missing state.
class ManagedCommands final : public commands::CommandHandler {
public:
    void manage(std::shared_ptr<commands::CommandHandler> dispatcher);
    bool dispatch_invoke(std::string_view name, nlohmann::json const& args, commands::Responder) override;

private:
    std::mutex m_mutex;
    std::shared_ptr<commands::CommandHandler> m_dispatcher; // Guarded by m_mutex.
};

}
