#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mervalo {

// Standard base64 (A-Z, a-z, 0-9, '+', '/') with '=' padding and no line breaks: four
// characters for every three bytes, rounded up.
[[nodiscard]] std::string base64_encode(std::span<std::uint8_t const>);

// Strict decoding of the same form: padding present and canonical, no white space, no stray
// bits in the last symbol, so that each text names exactly one byte string. A refusal is
// described in words, e.g. "Invalid symbol 45, offset 3.".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view);

}
