#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mervalo {

// The first `count` Unicode scalar values of UTF-8 text (the whole text when it is shorter).
[[nodiscard]] constexpr std::string_view first_characters(std::string_view text, std::size_t count)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool const starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts_character && characters++ == count)
            return text.substr(0, i);
    }
    return text;
}

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::span<std::uint8_t const>);

}
