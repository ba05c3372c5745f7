#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace mervalo::log {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

// Which events reach the console: a default level and per-target levels, where the longest
// target prefix that matches wins.
class Filter {
public:
    struct Directive {
        std::string target_prefix; // empty for the default
        Level level;
    };

    // Directives such as "mervalo=info,warn"; none when the text does not parse.
    static std::optional<Filter> parse(std::string_view directives);
    static Filter from_environment();

    [[nodiscard]] bool enabled(std::string_view target, Level) const;

private:
    std::vector<Directive> m_directives;
};

// Information from the application's own modules, whose targets all begin "mervalo_lib", and
// warnings from everything else: the desktop shell (kShellTarget) and the libraries.
inline constexpr std::string_view kDefaultDirectives = "mervalo=info,warn";
// The desktop shell's events. Outside the application's prefix, so that the default filter keeps
// only its warnings, as it does for any other toolkit.
inline constexpr std::string_view kShellTarget = "shell";
inline constexpr std::string_view kFilterVariable = "SPDLOG_LEVEL";

enum class Colour { Auto, Never };

// Where console lines go: standard error keeps them apart from a tool's own output.
enum class ConsoleStream { Stdout, Stderr };

// Installs the process-wide console logger. Fails when one is installed already.
[[nodiscard]] bool install_console_logging(Filter, Colour, ConsoleStream = ConsoleStream::Stdout);
// Colours stay on unless NO_COLOR holds a non-empty value.
[[nodiscard]] Colour colour_from_environment();

[[nodiscard]] bool enabled(std::string_view target, Level);
void write(std::string_view target, Level, std::string_view message);

template <typename... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    if (enabled(target, level))
        write(target, level, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    emit(Level::Debug, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    emit(Level::Info, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    emit(Level::Warn, target, format, std::forward<Args>(args)...);
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    emit(Level::Error, target, format, std::forward<Args>(args)...);
}

}
