/*
 * Walks the bytes one sequence at a time: the lead byte gives the length, the continuation bytes
 * complete the code point, and its value is then checked.
 */
#include "util/utf8.h"

namespace mervalo {

bool is_valid_utf8(std::span<std::uint8_t const> bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t const lead = bytes[i];
        std::size_t const length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        // The mask keeps the lead byte's payload: for length 2 it is 0x1F, so C3 A9 gives 3 << 6 |
        // 0x29, or 0xE9.
        std::uint32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            code_point = code_point << 6 | (bytes[i + k] & 0x3F);
        }
        bool const overlong = (length == 2 && code_point < 0x80) || (length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000);
        if (overlong || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

}
