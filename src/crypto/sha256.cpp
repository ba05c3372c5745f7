#include "crypto/sha256.h"

#include <array>

#include <openssl/sha.h>

namespace mervalo::crypto {

std::string sha256_hex(std::span<std::uint8_t const> bytes)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
    SHA256(bytes.data(), bytes.size(), digest.data());

    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (auto const byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0f];
    }
    return hex;
}

}
