#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace mervalo {

// One row of an enum's text table. The table lists every value once, with the text that names it
// in settings, answers or log events, so that naming a value and reading it back are written once.
template <typename Enum>
struct EnumText {
    Enum value;
    std::string_view text;
};

// The value's text; empty for a value the table lacks.
template <typename Enum, std::size_t N>
[[nodiscard]] constexpr std::string_view enum_text(EnumText<Enum> const (&table)[N], Enum value)
{
    for (auto const& row : table) {
        if (row.value == value)
            return row.text;
    }
    return {};
}

// The value whose text is exactly this one (letter case included); none for any other text.
template <typename Enum, std::size_t N>
[[nodiscard]] constexpr std::optional<Enum> parse_enum(EnumText<Enum> const (&table)[N], std::string_view text)
{
    for (auto const& row : table) {
        if (row.text == text)
            return row.value;
    }
    return std::nullopt;
}

}
