#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace mervalo::cli {

struct ShowVersion {};
struct ShowHelp {};
// Runs meeting detection on this computer and prints its events; for a fixed time when given.
struct WatchMeetings {
    std::optional<std::chrono::seconds> duration;
};
struct UsageError {
    std::string message;
};

using Action = std::variant<ShowVersion, ShowHelp, WatchMeetings, UsageError>;

[[nodiscard]] Action parse_arguments(std::span<char const* const> arguments);

inline constexpr std::string_view kUsage = "usage: mervalo-cli [--version | --help]\n"
                                           "       mervalo-cli watch-meetings [--seconds N]\n";

}
