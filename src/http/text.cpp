#include "http/text.h"

#include <algorithm>

namespace mervalo::http {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// How many continuation bytes follow a lead byte, and the range its first one must lie in
// (narrower after E0, ED, F0 and F4, which would otherwise start overlong forms, surrogates or
// code points past U+10FFFF). Zero for a byte that cannot start a sequence.
struct LeadByte {
    int continuations;
    unsigned char first_min;
    unsigned char first_max;
};

LeadByte lead_byte(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return { 1, 0x80, 0xBF };
    if (byte == 0xE0)
        return { 2, 0xA0, 0xBF };
    if (byte == 0xED)
        return { 2, 0x80, 0x9F };
    if (byte >= 0xE1 && byte <= 0xEF)
        return { 2, 0x80, 0xBF };
    if (byte == 0xF0)
        return { 3, 0x90, 0xBF };
    if (byte >= 0xF1 && byte <= 0xF3)
        return { 3, 0x80, 0xBF };
    if (byte == 0xF4)
        return { 3, 0x80, 0x8F };
    return { 0, 0, 0 };
}

}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::string ascii_upper(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

std::string_view trim_whitespace(std::string_view text)
{
    std::size_t const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string decode_utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto const byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        LeadByte const lead = lead_byte(byte);
        std::size_t end = i + 1;
        bool complete = lead.continuations > 0;
        for (int k = 0; complete && k < lead.continuations; ++k) {
            auto const next = end < bytes.size() ? static_cast<unsigned char>(bytes[end]) : 0;
            complete = k == 0 ? next >= lead.first_min && next <= lead.first_max : is_continuation(next);
            if (complete)
                ++end;
        }
        // A sequence cut short is replaced as a whole; a byte that starts nothing, alone.
        if (complete)
            out.append(bytes.substr(i, end - i));
        else
            out += kReplacement;
        i = end;
    }
    return out;
}

}
