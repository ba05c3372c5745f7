/*
 * Walks UTF-8 text one scalar at a time and builds the trimming, splitting, counting and filtering
 * of titles on that walk. A shared loop hands each visitor the scalar with its byte offset and
 * length, so cuts fall between characters. Lower-casing goes through ICU instead, and the search
 * for ASCII words reads plain bytes. Returned views point into the caller's text, which must
 * outlive them.
 */
#include "detection/unicode_text.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace mervalo::detection {
namespace {

// A real U+FFFD in the text decodes to this value too, but with length 3, so the value alone does
// not prove a broken byte.
constexpr char32_t kInvalid = 0xFFFD;

struct Decoded {
    char32_t scalar;
    std::size_t length;
};

// Decodes the scalar at the start of a non-empty text; an invalid sequence yields one byte.
Decoded decode_first(std::string_view text)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(0);
    if (lead < 0x80)
        return { lead, 1 };
    std::size_t length = 0;
    char32_t scalar = 0;
    // The smallest scalar that needs this many bytes; a lower result is an overlong form. C0 80
    // decodes to 0, below 0x80, so C0 is reported as one invalid byte and 80 as the next.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, scalar = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, scalar = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, scalar = lead & 0x07, minimum = 0x10000;
    } else {
        return { kInvalid, 1 };
    }
    if (text.size() < length)
        return { kInvalid, 1 };
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return { kInvalid, 1 };
        scalar = (scalar << 6) | (byte(i) & 0x3F);
    }
    bool const surrogate = scalar >= 0xD800 && scalar <= 0xDFFF;
    if (scalar < minimum || scalar > 0x10FFFF || surrogate)
        return { kInvalid, 1 };
    return { scalar, length };
}

// Visits scalars in order until the visitor returns false. Every decode reports at least one byte,
// so the loop advances even through broken input.
template <typename Visit>
void for_each_scalar(std::string_view text, Visit visit)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto const decoded = decode_first(text.substr(offset));
        if (!visit(decoded.scalar, offset, decoded.length))
            return;
        offset += decoded.length;
    }
}

bool is_direction_mark(char32_t scalar)
{
    return (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069)
        || scalar == 0x200E || scalar == 0x200F || scalar == 0x061C;
}

}

std::string lower_case(std::string_view text)
{
    // Most names and titles are ASCII; they skip the conversion to UTF-16 and back.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lowered(text);
        std::ranges::transform(lowered, lowered.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        return lowered;
    }
    std::string lowered;
    // The root locale keeps the result independent of the user's language, such as Turkish with
    // its dotless i. Malformed bytes become U+FFFD here, and the byte length can change, so
    // offsets in the lowered text need not fit the original.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered;
}

bool is_unicode_whitespace(char32_t scalar)
{
    switch (scalar) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return scalar >= 0x2000 && scalar <= 0x200A;
    }
}

std::string_view trim_whitespace(std::string_view text)
{
    // Text without a visible scalar leaves begin at the size and end at 0, which the last line
    // turns into an empty view.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for_each_scalar(text, [&](char32_t scalar, std::size_t offset, std::size_t length) {
        if (!is_unicode_whitespace(scalar)) {
            begin = std::min(begin, offset);
            end = offset + length;
        }
        return true;
    });
    return begin < end ? text.substr(begin, end - begin) : std::string_view {};
}

std::string collapse_whitespace(std::string_view text)
{
    std::string collapsed;
    std::size_t piece_begin = 0;
    // Skips empty pieces, so repeated, leading and trailing blanks add nothing. With two blanks
    // between a and b, the first adds "a", the second finds an empty piece, and the final call
    // adds " b".
    auto const add_piece = [&](std::size_t piece_end) {
        if (piece_end == piece_begin)
            return;
        if (!collapsed.empty())
            collapsed += ' ';
        collapsed += text.substr(piece_begin, piece_end - piece_begin);
    };
    for_each_scalar(text, [&](char32_t scalar, std::size_t offset, std::size_t length) {
        if (is_unicode_whitespace(scalar)) {
            add_piece(offset);
            piece_begin = offset + length;
        }
        return true;
    });
    add_piece(text.size());
    return collapsed;
}

std::size_t scalar_count(std::string_view text)
{
    std::size_t count = 0;
    for_each_scalar(text, [&](char32_t, std::size_t, std::size_t) { return ++count, true; });
    return count;
}

std::string_view first_scalars(std::string_view text, std::size_t count)
{
    std::size_t end = text.size();
    for_each_scalar(text, [&](char32_t, std::size_t offset, std::size_t) {
        // Tested before counting down, so the cut lies where the first surplus scalar starts. For
        // "aéb" and 2, the visit to b at offset 3 ends the walk and keeps three bytes.
        if (count == 0) {
            end = offset;
            return false;
        }
        --count;
        return true;
    });
    return text.substr(0, end);
}

std::string_view take_until(std::string_view text, bool (*stop)(char32_t))
{
    std::size_t end = text.size();
    for_each_scalar(text, [&](char32_t scalar, std::size_t offset, std::size_t) {
        if (stop(scalar)) {
            end = offset;
            return false;
        }
        return true;
    });
    return text.substr(0, end);
}

std::string remove_direction_marks(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for_each_scalar(text, [&](char32_t scalar, std::size_t offset, std::size_t length) {
        if (!is_direction_mark(scalar))
            kept += text.substr(offset, length);
        return true;
    });
    return kept;
}

std::vector<std::string_view> ascii_word_runs(std::string_view text)
{
    // Testing single bytes is enough: every byte of a multi-byte UTF-8 character is 0x80 or higher
    // and so acts as a separator.
    auto const in_run = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    };
    std::vector<std::string_view> runs;
    std::size_t offset = 0;
    while (offset < text.size()) {
        while (offset < text.size() && !in_run(text[offset]))
            ++offset;
        std::size_t const begin = offset;
        while (offset < text.size() && in_run(text[offset]))
            ++offset;
        if (offset > begin)
            runs.push_back(text.substr(begin, offset - begin));
    }
    return runs;
}

}
