/*
 * Reads, generates and prints 128-bit ids held as sixteen bytes in text order. Parsing strips an
 * optional wrapper, reduces the rest to 32 characters and joins them in pairs into bytes; printing
 * walks the bytes in the same order.
 */
#include "util/uuid.h"

#include <openssl/rand.h>
#include <stdexcept>

namespace mervalo {

namespace {

std::optional<std::uint8_t> hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

bool is_hyphen_position(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    // The sizes admit a wrapper only around 36 characters, so a wrapped id must be hyphenated.
    if (text.size() == 45 && text.substr(0, 9) == "urn:uuid:")
        text.remove_prefix(9);
    else if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);

    std::string digits;
    if (text.size() == 36) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Works both ways: a hyphen position must hold a hyphen, and no other position may.
            if (is_hyphen_position(i) != (text[i] == '-'))
                return std::nullopt;
            if (!is_hyphen_position(i))
                digits += text[i];
        }
    } else if (text.size() == 32) {
        digits = text;
    } else {
        return std::nullopt;
    }

    Uuid id;
    // Exactly 32 characters get this far, but whether they are hex digits is first checked here.
    for (std::size_t i = 0; i < 16; ++i) {
        auto const high = hex_value(digits[2 * i]);
        auto const low = hex_value(digits[2 * i + 1]);
        if (!high || !low)
            return std::nullopt;
        id.m_bytes[i] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    return id;
}

Uuid Uuid::random()
{
    Uuid id;
    if (RAND_bytes(id.m_bytes.data(), static_cast<int>(id.m_bytes.size())) != 1)
        throw std::runtime_error("the system's random source failed");
    // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10,
    // the variant: 0xFF there ends as 0xBF.
    id.m_bytes[6] = static_cast<std::uint8_t>((id.m_bytes[6] & 0x0F) | 0x40);
    id.m_bytes[8] = static_cast<std::uint8_t>((id.m_bytes[8] & 0x3F) | 0x80);
    return id;
}

std::string Uuid::to_string() const
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // These bytes each start a new group, which puts the hyphens at text offsets 8, 13, 18 and
        // 23, where parse expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kDigits[m_bytes[i] >> 4];
        text += kDigits[m_bytes[i] & 0x0F];
    }
    return text;
}

}
