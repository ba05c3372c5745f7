#include "mervalo-cli/arguments.h"

#include <charconv>

#include <fmt/format.h>

namespace mervalo::cli {
namespace {

Action parse_watch_meetings(std::span<char const* const> options)
{
    if (options.empty())
        return WatchMeetings {};
    std::string_view const value = options.size() == 2 && std::string_view(options[0]) == "--seconds" ? options[1] : "";
    unsigned seconds = 0;
    auto const [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (value.empty() || error != std::errc {} || end != value.data() + value.size() || seconds == 0)
        return UsageError { "watch-meetings takes only --seconds and a whole number of seconds" };
    return WatchMeetings { std::chrono::seconds(seconds) };
}

}

Action parse_arguments(std::span<char const* const> arguments)
{
    if (arguments.empty())
        return ShowHelp {};
    std::string_view const first = arguments.front();
    if (arguments.size() == 1 && first == "--version")
        return ShowVersion {};
    if (arguments.size() == 1 && (first == "--help" || first == "-h"))
        return ShowHelp {};
    if (first == "watch-meetings")
        return parse_watch_meetings(arguments.subspan(1));
    return UsageError { fmt::format("unknown command or option: {}", first) };
}

}
