/*
 * Filters log events by target and level and writes them through one console logger shared by the
 * process. Filter::parse turns directive text into a list that Filter::enabled searches for each
 * event. install_console_logging joins a filter and a logger in a Console and publishes it through
 * g_console, which enabled and write read without a lock. Only enabled consults the filter, so a
 * direct call to write bypasses it.
 */
#include "log/log.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <atomic>
#include <cctype>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "error/app_error.h"
#include "error/error_reporter.h"
#include "util/enum_text.h"

namespace mervalo::log {

namespace {

std::optional<Level> parse_level(std::string_view text)
{
    static constexpr EnumText<Level> kLevels[] = {
        { Level::Trace, "trace" }, { Level::Debug, "debug" }, { Level::Info, "info" },
        { Level::Warn, "warn" }, { Level::Warn, "warning" }, { Level::Error, "error" },
        { Level::Off, "off" },
    };
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return parse_enum(kLevels, lower);
}

spdlog::level::level_enum to_spdlog(Level level)
{
    switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: return spdlog::level::off;
    }
    return spdlog::level::off;
}

// Not changed once published, which is what lets threads read the filter without a lock.
struct Console {
    std::shared_ptr<spdlog::logger> logger;
    Filter filter;
};

// Set once by install_console_logging and never freed: threads may log while the process ends.
// Events before it go nowhere.
std::atomic<Console*> g_console { nullptr };

// Goes through the ordinary filter. The target begins with "mervalo", so the default directives
// let it through.
void write_app_error_event(AppError const& error)
{
    log::error("mervalo_lib::error", "app_error code={} detail={}", error_code(error), error_detail(error));
}

std::string_view trim(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}

// One bad directive rejects the whole text, while empty ones between commas are skipped. Text with
// no directive at all gives none, so a parsed filter holds at least one.
std::optional<Filter> Filter::parse(std::string_view directives)
{
    Filter filter;
    std::size_t start = 0;
    while (start <= directives.size()) {
        auto const comma = directives.find(',', start);
        auto const end = comma == std::string_view::npos ? directives.size() : comma;
        auto const directive = trim(directives.substr(start, end - start));
        // Moves past the comma, or past the end of the text to stop the loop: in
        // "mervalo=info,warn", 17 characters long, start goes from 0 to 13 to 18.
        start = end + 1;
        if (directive.empty())
            continue;
        auto const equals = directive.find('=');
        if (equals == std::string_view::npos) {
            auto const level = parse_level(directive);
            if (!level)
                return std::nullopt;
            filter.m_directives.push_back({ {}, *level });
            continue;
        }
        auto const target = trim(directive.substr(0, equals));
        auto const level = parse_level(trim(directive.substr(equals + 1)));
        if (target.empty() || !level)
            return std::nullopt;
        filter.m_directives.push_back({ std::string(target), *level });
    }
    if (filter.m_directives.empty())
        return std::nullopt;
    return filter;
}

// A variable that is unset or does not parse gives the default directives. Those are dereferenced
// unchecked, so kDefaultDirectives must stay parseable.
Filter Filter::from_environment()
{
    if (char const* value = std::getenv(kFilterVariable.data())) {
        if (auto filter = parse(value))
            return *filter;
    }
    return *parse(kDefaultDirectives);
}

bool Filter::enabled(std::string_view target, Level level) const
{
    // A target that no directive names, with no default given, logs nothing.
    Level threshold = Level::Off;
    std::optional<std::size_t> best_length;
    // With "mervalo=info,warn", the target "mervalo_lib::error" matches 7 characters and gets
    // Info, and the later default cannot replace it; "shell" matches no prefix and gets Warn.
    // Between equal prefixes, or between defaults, the later directive wins.
    for (auto const& directive : m_directives) {
        if (directive.target_prefix.empty()) {
            if (!best_length)
                threshold = directive.level;
            continue;
        }
        if (target.starts_with(directive.target_prefix)
            && (!best_length || directive.target_prefix.size() >= *best_length)) {
            best_length = directive.target_prefix.size();
            threshold = directive.level;
        }
    }
    // Relies on the order of the enumerators, from Trace up to Off.
    return threshold != Level::Off && level >= threshold;
}

Colour colour_from_environment()
{
    char const* value = std::getenv("NO_COLOR");
    return value && *value ? Colour::Never : Colour::Auto;
}

bool install_console_logging(Filter filter, Colour colour, ConsoleStream stream)
{
    auto const mode = colour == Colour::Never ? spdlog::color_mode::never : spdlog::color_mode::automatic;
    std::shared_ptr<spdlog::sinks::sink> sink;
    if (stream == ConsoleStream::Stderr)
        sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    else
        sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode);
    auto logger = std::make_shared<spdlog::logger>("mervalo", std::move(sink));
    logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v", spdlog::pattern_time_type::utc);
    // The logger's own level would otherwise stay at info and drop debug and trace events that the
    // filter had let through.
    logger->set_level(spdlog::level::trace);
    // Flushes after each message, so lines are not left in a buffer if the process dies.
    logger->flush_on(spdlog::level::trace);
    auto console = std::make_unique<Console>(std::move(logger), std::move(filter));
    Console* expected = nullptr;
    // Only one caller can replace the null pointer. A later one gets false, and its unique_ptr
    // frees the unused console.
    if (!g_console.compare_exchange_strong(expected, console.get()))
        return false;
    console.release();
    // Comes after publishing, so errors reported through it find a console.
    install_app_error_reporter(write_app_error_event);
    return true;
}

bool enabled(std::string_view target, Level level)
{
    auto const* console = g_console.load(std::memory_order_acquire);
    return console && console->filter.enabled(target, level);
}

void write(std::string_view target, Level level, std::string_view message)
{
    // The message is passed as an argument, not as the format, so braces in it are printed as they
    // are.
    if (auto const* console = g_console.load(std::memory_order_acquire))
        console->logger->log(to_spdlog(level), "{}: {}", target, message);
}

}
