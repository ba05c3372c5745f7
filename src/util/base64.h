#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mervalo {

// Standard base64 (A-Z, a-z, 0-9, '+', '/') with '=' padding and no line breaks: four
// characters for every three bytes, rounded up.
[[nodiscard]] std::string base64_encode(std::span<std::uint8_t const>);

}
