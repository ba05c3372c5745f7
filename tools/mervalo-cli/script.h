#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mervalo::cli {

class CoreSession;
class ConsoleShell;

// The steps of a script, one a line: `invoke NAME [JSON object]` and `sleep MS`. Blank lines and
// lines starting with '#' are skipped.
struct InvokeStep {
    std::string name;
    std::string args_json;
};
struct SleepStep {
    std::chrono::milliseconds duration;
};
using ScriptAction = std::variant<InvokeStep, SleepStep>;

struct ScriptStep {
    std::size_t line_number;
    ScriptAction action;
};
struct ScriptError {
    std::size_t line_number;
    std::string reason;
};

// None for a blank line or a comment.
[[nodiscard]] std::expected<std::optional<ScriptAction>, std::string> parse_script_line(std::string_view line);

// Reads a whole script file before anything runs, so that a mistake on a late line does not
// leave a half-done run behind.
[[nodiscard]] std::expected<std::vector<ScriptStep>, ScriptError> parse_script(std::string_view text);

// "mervalo-cli: SOURCE:LINE: reason" on standard error.
void print_script_error(std::string_view source, ScriptError const&);

// Runs the steps in order, printing each answer; each command is answered before the next step.
// Stops after a command that asked the application to exit and answers its exit code; else 0.
[[nodiscard]] int run_script(std::vector<ScriptStep> const&, CoreSession&, ConsoleShell&);

// Reads, checks and runs one line at a time, so that a driver on the other end of a pipe can
// choose each line after reading the previous answer. A bad line ends the run with exit code 2.
[[nodiscard]] int run_streamed_script(std::istream&, std::string_view source, CoreSession&, ConsoleShell&);

inline constexpr int kBadScriptExit = 2;

}
