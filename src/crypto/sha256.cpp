/*
 * Computes SHA-256 through OpenSSL and writes the digest as hexadecimal text. The one-shot
 * function runs the same class once over all its input, so how the input is split does not alter
 * the result.
 */
#include "crypto/sha256.h"

#include <array>

#include <openssl/evp.h>

#include "util/c_deleter.h"

namespace mervalo::crypto {

struct HashState {
    std::unique_ptr<EVP_MD_CTX, CDeleter<EVP_MD_CTX_free>> context { EVP_MD_CTX_new() };
};

// SHA-256 has no failure of its own: the steps below fail only when memory runs out, which ends
// the program anyway.
Sha256::Sha256()
    : m_state(std::make_unique<HashState>())
{
    (void)EVP_DigestInit_ex(m_state->context.get(), EVP_sha256(), nullptr);
}

// Defaulted here, where HashState is complete, as the unique_ptr needs.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<std::uint8_t const> bytes)
{
    (void)EVP_DigestUpdate(m_state->context.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex()
{
    // The buffer has room for OpenSSL's largest digest; length then says how much was used, which
    // is 32 for SHA-256.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    (void)EVP_DigestFinal_ex(m_state->context.get(), digest.data(), &length);

    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(std::size_t { length } * 2);
    // The high half of each byte comes first: 0xa7 becomes "a7", and 0x05 keeps its zero as "05".
    for (auto const byte : std::span(digest).first(length)) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0f];
    }
    return hex;
}

std::string sha256_hex(std::span<std::uint8_t const> bytes)
{
    Sha256 hash;
    hash.update(bytes);
    return hash.hex();
}

}
