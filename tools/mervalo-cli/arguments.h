#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace mervalo::cli {

struct ShowVersion {};
struct ShowHelp {};
struct UsageError {
    std::string message;
};

using Action = std::variant<ShowVersion, ShowHelp, UsageError>;

[[nodiscard]] Action parse_arguments(std::span<char const* const> arguments);

inline constexpr std::string_view kUsage = "usage: mervalo-cli [--version | --help]\n";

}
