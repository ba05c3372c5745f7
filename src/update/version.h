#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervalo::update {

// A semantic version: major.minor.patch, an optional pre-release after "-" and build metadata
// after "+", which takes no part in ordering.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;

    // Precedence as semantic versioning orders it: 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0.
    [[nodiscard]] std::strong_ordering operator<=>(SemanticVersion const&) const;
    [[nodiscard]] bool operator==(SemanticVersion const& other) const { return (*this <=> other) == 0; }
};

// None when the text is not a semantic version; a leading "v" is accepted, as release tags
// often carry one.
[[nodiscard]] std::optional<SemanticVersion> parse_version(std::string_view);

}
