/*
 * Turns the command line into one Action value without running anything. The first word picks the
 * parser for the rest; invoke and script share one pass that separates the core's options from the
 * operands. Mistakes are returned as UsageError rather than thrown, so the caller handles them
 * like any other action.
 */
#include "mervalo-cli/arguments.h"

#include <charconv>
#include <vector>

#include <fmt/format.h>

namespace mervalo::cli {
namespace {

Action parse_watch_meetings(std::span<char const* const> options)
{
    if (options.empty())
        return WatchMeetings {};
    // Any shape other than --seconds with one value leaves this empty, so it ends in the same
    // message as a bad number.
    std::string_view const value = options.size() == 2 && std::string_view(options[0]) == "--seconds" ? options[1] : "";
    unsigned seconds = 0;
    auto const [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The number must fill the whole value: "10s" stops at the s, "-5" does not read as unsigned,
    // too large a number sets the error, and 0 is refused.
    if (value.empty() || error != std::errc {} || end != value.data() + value.size() || seconds == 0)
        return UsageError { "watch-meetings takes only --seconds and a whole number of seconds" };
    return WatchMeetings { std::chrono::seconds(seconds) };
}

constexpr std::string_view kPickedOption = "--picked=";

// The operands are views into the caller's argument strings; the actions copy them before they are
// returned.
struct CoreArguments {
    CoreOptions options;
    std::vector<std::string_view> operands;
};

// The core's options may stand anywhere after the subcommand; JSON never starts with "--".
std::variant<CoreArguments, UsageError> split_core_arguments(std::string_view subcommand, std::span<char const* const> arguments)
{
    CoreArguments split;
    // A bare "--picked=" names no file and falls through to the unknown-option error. A lone "-"
    // does not start with two dashes, so it stays an operand, as script needs for standard input.
    for (std::string_view const argument : arguments) {
        if (argument == "--ephemeral-key")
            split.options.key = KeySource::Ephemeral;
        else if (argument == "--fake-audio")
            split.options.audio = AudioSource::FakeTone;
        else if (argument.starts_with(kPickedOption) && argument.size() > kPickedOption.size())
            split.options.picked.emplace_back(argument.substr(kPickedOption.size()));
        else if (argument.starts_with("--"))
            return UsageError { fmt::format("{} does not know the option {}", subcommand, argument) };
        else
            split.operands.push_back(argument);
    }
    return split;
}

Action parse_invoke(std::span<char const* const> arguments)
{
    auto split = split_core_arguments("invoke", arguments);
    if (auto const* error = std::get_if<UsageError>(&split))
        return *error;
    auto& [options, operands] = std::get<CoreArguments>(split);
    if (operands.empty() || operands.size() > 2)
        return UsageError { "invoke takes a command name and at most one JSON argument object" };
    // Without a JSON operand the command gets an empty object.
    return InvokeCommand { options, std::string(operands[0]), operands.size() == 2 ? std::string(operands[1]) : "{}" };
}

Action parse_script(std::span<char const* const> arguments)
{
    auto split = split_core_arguments("script", arguments);
    if (auto const* error = std::get_if<UsageError>(&split))
        return *error;
    auto& [options, operands] = std::get<CoreArguments>(split);
    if (operands.size() != 1)
        return UsageError { "script takes one script file" };
    return RunScript { options, std::filesystem::path(operands[0]) };
}

}

Action parse_arguments(std::span<char const* const> arguments)
{
    if (arguments.empty())
        return ShowHelp {};
    std::string_view const first = arguments.front();
    // The version and help options count only when they stand alone; with anything after them they
    // end as unknown below.
    if (arguments.size() == 1 && first == "--version")
        return ShowVersion {};
    if (arguments.size() == 1 && (first == "--help" || first == "-h"))
        return ShowHelp {};
    if (first == "watch-meetings")
        return parse_watch_meetings(arguments.subspan(1));
    if (first == "invoke")
        return parse_invoke(arguments.subspan(1));
    if (first == "script")
        return parse_script(arguments.subspan(1));
    return UsageError { fmt::format("unknown command or option: {}", first) };
}

}
