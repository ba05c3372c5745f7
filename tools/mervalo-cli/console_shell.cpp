/*
 * Each event is turned into one compact JSON line and written under an output mutex, while the
 * requested exit code sits under a mutex of its own, so reading it never waits for a slow write.
 */
#include "mervalo-cli/console_shell.h"

#include <cstdio>

namespace mervalo::cli {

void ConsoleShell::emit(std::string_view event, nlohmann::ordered_json const& payload)
{
    nlohmann::ordered_json line;
    line["event"] = event;
    line["payload"] = payload;
    // Text that is not valid UTF-8 is replaced, where the default handler would throw.
    print_line(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void ConsoleShell::exit(int code)
{
    std::lock_guard lock(m_mutex);
    m_exit_code = code;
}

void ConsoleShell::print_line(std::string_view line)
{
    std::lock_guard lock(m_output_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::optional<int> ConsoleShell::exit_requested() const
{
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}

}
