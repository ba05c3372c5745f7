#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command_list.h"
#include "commands/arguments.h"
#include "error/app_error.h"

namespace mervalo::platform {
class Shell;
class WindowList;
}
namespace mervalo::runtime {
class TaskPool;
}
namespace mervalo::state {
struct AppState;
}

namespace mervalo::commands {

// What every command may use: the shared state, the shell for windows, events and dialogs,
// the pool for long work, and the window list's port.
struct CommandContext {
    state::AppState& state;
    platform::Shell& shell;
    runtime::TaskPool& blocking_pool;
    // Opens a window list for one call: the detection thread's own is not for other threads.
    std::function<std::unique_ptr<platform::WindowList>()> open_window_list;
};

// A command reads its arguments first (a bad one throws ArgumentError before any work) and
// then answers a JSON value or fails with an error it has logged.
using CommandBody = std::function<Result<nlohmann::ordered_json>(CommandContext&, Arguments const&)>;

// The bodies of the commands, by name. Each command group adds its own.
class CommandTable {
public:
    // The name must be one of the command list; a second body for one name replaces the first.
    void add(std::string_view name, CommandBody);
    [[nodiscard]] CommandBody const* find(std::string_view name) const;

private:
    std::map<std::string_view, CommandBody, std::less<>> m_bodies;
};

[[nodiscard]] CommandInfo const* find_command(std::string_view name);

// The answer of a command that answers null once its work is done.
[[nodiscard]] Result<nlohmann::ordered_json> answer_null(Result<void> const& done);

}
