/*
 * Turns bytes into padded base64 text and back, with one alphabet string behind both directions.
 * Encoding indexes that string by six-bit groups, while decoding uses a 256-entry inverse table
 * built from it at compile time, so a change to the alphabet reaches both. The decoder checks the
 * symbols, then the padding and length, before it allocates; the spare bits of the last symbol are
 * checked once the bytes are written.
 */
#include "util/base64.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace mervalo {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotASymbol = 0xFF;

constexpr std::array<std::uint8_t, 256> kSymbolValues = [] {
    std::array<std::uint8_t, 256> values {};
    values.fill(kNotASymbol);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}();

// The cast keeps a byte above 0x7F from becoming a negative index where char is signed.
std::uint8_t symbol_value(char symbol) { return kSymbolValues[static_cast<unsigned char>(symbol)]; }

std::string invalid_symbol(std::string_view text, std::size_t offset)
{
    return fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[offset]), offset);
}

}

std::string base64_encode(std::span<std::uint8_t const> bytes)
{
    // Written in place into text of its final length: appended a symbol at a time, the string
    // checked its room on every one.
    std::string text((bytes.size() + 2) / 3 * 4, '=');
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t const group = (std::uint32_t { bytes[i] } << 16) | (std::uint32_t { bytes[i + 1] } << 8) | bytes[i + 2];
        *out++ = kAlphabet[(group >> 18) & 0x3f];
        *out++ = kAlphabet[(group >> 12) & 0x3f];
        *out++ = kAlphabet[(group >> 6) & 0x3f];
        *out++ = kAlphabet[group & 0x3f];
    }
    auto const rest = bytes.size() - i;
    if (rest == 0)
        return text;
    // One byte left over fills two symbols and two bytes fill three; the places not written keep
    // the '=' the string was filled with. The single byte 0x4D gives symbols 19 and 16, so "TQ==".
    std::uint32_t group = std::uint32_t { bytes[i] } << 16;
    if (rest == 2)
        group |= std::uint32_t { bytes[i + 1] } << 8;
    *out++ = kAlphabet[(group >> 18) & 0x3f];
    *out++ = kAlphabet[(group >> 12) & 0x3f];
    if (rest == 2)
        *out = kAlphabet[(group >> 6) & 0x3f];
    return text;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text)
{
    std::size_t const padding_at = std::min(text.find('='), text.size());
    for (std::size_t i = 0; i < padding_at; ++i) {
        if (symbol_value(text[i]) == kNotASymbol)
            return std::unexpected(invalid_symbol(text, i));
    }
    // Once an '=' appears, only more of them may follow. The error points at the first '=', not at
    // what follows it: "ab=c" reports symbol 61, offset 2.
    for (std::size_t i = padding_at; i < text.size(); ++i) {
        if (text[i] != '=')
            return std::unexpected(invalid_symbol(text, padding_at));
    }
    std::string_view const symbols = text.substr(0, padding_at);
    std::size_t const tail = symbols.size() % 4;
    // A lone leftover symbol holds six bits, too few for a byte, so no padding can complete it.
    if (tail == 1)
        return std::unexpected(fmt::format("Invalid input length: {}", symbols.size()));
    std::size_t const padding = text.size() - padding_at;
    // A tail of 2 needs two '=', a tail of 3 needs one; the outer % 4 turns the 4 of a full last
    // group into 0.
    if (padding != (4 - tail) % 4)
        return std::unexpected(std::string("Invalid padding"));

    // Every symbol carries six bits; the bits short of a whole byte at the end are checked below.
    std::vector<std::uint8_t> bytes(symbols.size() * 6 / 8);
    std::size_t written = 0;
    std::uint32_t group = 0;
    int bits = 0;
    for (char const symbol : symbols) {
        group = (group << 6) | symbol_value(symbol);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes[written++] = static_cast<std::uint8_t>(group >> bits);
            // Drops the bits just written, so that group holds only those still waiting and can be
            // tested against zero at the end.
            group &= (1u << bits) - 1;
        }
    }
    // Bits left over after the last whole byte must be zero, or two texts would decode alike.
    if (group != 0)
        return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
            static_cast<unsigned char>(symbols.back()), symbols.size() - 1));
    return bytes;
}

}
