#include "mervalo-cli/arguments.h"

#include <fmt/format.h>

namespace mervalo::cli {

Action parse_arguments(std::span<char const* const> arguments)
{
    if (arguments.empty())
        return ShowHelp {};
    std::string_view const first = arguments.front();
    if (arguments.size() == 1 && first == "--version")
        return ShowVersion {};
    if (arguments.size() == 1 && (first == "--help" || first == "-h"))
        return ShowHelp {};
    return UsageError { fmt::format("unknown command or option: {}", first) };
}

}
