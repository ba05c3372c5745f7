/*
 * Turns script text into invoke and sleep steps and runs them on a core session. Whole files are
 * parsed into numbered steps first, while streamed input alternates between parsing a line and
 * running it; both use the same line parser and step runner. A parsed line is an error text, an
 * empty optional to skip, or an action. A run ends early once the shell holds an exit code after a
 * command.
 */
#include "mervalo-cli/script.h"

#include <charconv>
#include <cstdio>
#include <istream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "mervalo-cli/console_shell.h"
#include "mervalo-cli/core_session.h"
#include "util/json_text.h"

namespace mervalo::cli {
namespace {

// The carriage return is here for files with CRLF line ends: splitting at '\n' leaves it at the
// end of the line.
constexpr std::string_view kBlanks = " \t\r";

std::string_view trim(std::string_view text)
{
    auto const first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // For "  ab " the first kept index is 2 and the last is 3, which gives a length of 2. The last
    // search cannot fail, as a character to keep was already found.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The first word and the rest of the line after it.
std::pair<std::string_view, std::string_view> split_word(std::string_view text)
{
    // Expects text without leading blanks, otherwise the word comes out empty; callers pass
    // trimmed text.
    auto const end = text.find_first_of(kBlanks);
    if (end == std::string_view::npos)
        return { text, {} };
    return { text.substr(0, end), trim(text.substr(end)) };
}

std::expected<InvokeStep, std::string> parse_invoke(std::string_view rest)
{
    auto const [name, args] = split_word(rest);
    if (name.empty())
        return std::unexpected("invoke needs a command name");
    // Checking the name while parsing lets a whole-file script with a misspelt command fail before
    // its first step runs.
    if (!commands::find_command(name))
        return std::unexpected(fmt::format("`{}` is not a command", name));
    if (args.empty())
        return InvokeStep { std::string(name), "{}" };
    // The parsed value only serves the checks; the step keeps the original text, which the
    // dispatcher takes.
    auto const parsed = parse_json_text(args);
    if (parsed.is_discarded())
        return std::unexpected(fmt::format("the arguments of `{}` are not valid JSON", name));
    if (!parsed.is_object())
        return std::unexpected(fmt::format("the arguments of `{}` must be a JSON object", name));
    return InvokeStep { std::string(name), std::string(args) };
}

std::expected<SleepStep, std::string> parse_sleep(std::string_view rest)
{
    std::uint32_t milliseconds = 0;
    auto const [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), milliseconds);
    // The number must use up the whole text: "250" passes, "250ms" stops at the "m" and is
    // refused. "-5" fails because the type is unsigned, and 4294967296 because it is out of range
    // for 32 bits.
    if (rest.empty() || error != std::errc {} || end != rest.data() + rest.size())
        return std::unexpected("sleep needs a whole number of milliseconds");
    return SleepStep { std::chrono::milliseconds(milliseconds) };
}

// The exit code that a command asked for, if one did.
std::optional<int> run_step(ScriptAction const& action, CoreSession& session, ConsoleShell& shell)
{
    if (auto const* sleep = std::get_if<SleepStep>(&action)) {
        std::this_thread::sleep_for(sleep->duration);
        return std::nullopt;
    }
    auto const& invoke = std::get<InvokeStep>(action);
    print_answer(shell, session.invoke(invoke.name, invoke.args_json));
    // Asked only after the answer is printed, so a command that requests an exit still shows its
    // reply.
    return shell.exit_requested();
}

}

std::expected<std::optional<ScriptAction>, std::string> parse_script_line(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.starts_with('#'))
        return std::nullopt;
    auto const [word, rest] = split_word(line);
    if (word == "invoke")
        return parse_invoke(rest);
    if (word == "sleep")
        return parse_sleep(rest);
    return std::unexpected(fmt::format("unknown step `{}` (a line is `invoke NAME [JSON]`, `sleep MS` or a # comment)", word));
}

std::expected<std::vector<ScriptStep>, ScriptError> parse_script(std::string_view text)
{
    std::vector<ScriptStep> steps;
    std::size_t line_number = 0;
    while (!text.empty()) {
        auto const end = text.find('\n');
        // Without a newline, end is npos and substr takes all that remains, so a last line needs
        // no line end. "a\n" gives one line, not a second empty one.
        auto const line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        // Counted before blank lines and comments are dropped, so reported numbers match the file.
        ++line_number;
        auto action = parse_script_line(line);
        if (!action)
            return std::unexpected(ScriptError { line_number, std::move(action).error() });
        if (*action)
            steps.push_back({ line_number, std::move(**action) });
    }
    return steps;
}

void print_script_error(std::string_view source, ScriptError const& error)
{
    fmt::print(stderr, "mervalo-cli: {}:{}: {}\n", source, error.line_number, error.reason);
}

int run_script(std::vector<ScriptStep> const& steps, CoreSession& session, ConsoleShell& shell)
{
    for (auto const& step : steps) {
        if (auto const code = run_step(step.action, session, shell))
            return *code;
    }
    return 0;
}

int run_streamed_script(std::istream& input, std::string_view source, CoreSession& session, ConsoleShell& shell)
{
    std::string line;
    for (std::size_t line_number = 1; std::getline(input, line); ++line_number) {
        auto const action = parse_script_line(line);
        if (!action) {
            print_script_error(source, { line_number, action.error() });
            return kBadScriptExit;
        }
        // Skipping still passes through the loop's increment, so blank lines and comments count
        // here too.
        if (!*action)
            continue;
        if (auto const code = run_step(**action, session, shell))
            return *code;
    }
    return 0;
}

}
