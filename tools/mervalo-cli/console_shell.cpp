#include "mervalo-cli/console_shell.h"

#include <cstdio>

#include <fmt/format.h>

namespace mervalo::cli {

void ConsoleShell::emit(std::string_view event, nlohmann::ordered_json const& payload)
{
    auto const line = fmt::format("{} {}\n", event, payload.dump());
    std::lock_guard lock(m_output_mutex);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}
