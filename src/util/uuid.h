#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervalo {

// A 128-bit id, written as lower-case hyphenated text wherever it is stored or answered.
class Uuid {
public:
    Uuid() = default; // the nil id

    // Hyphenated, plain 32-digit, braced or "urn:uuid:" text, in any letter case.
    [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);
    // A random (version 4) id.
    [[nodiscard]] static Uuid random();

    [[nodiscard]] std::string to_string() const;
    [[nodiscard]] bool is_nil() const { return *this == Uuid {}; }

    auto operator<=>(Uuid const&) const = default;

private:
    std::array<std::uint8_t, 16> m_bytes {};
};

}
