#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mervalo::crypto {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::span<std::uint8_t const>);

}
