#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace mervalo::crypto {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::span<std::uint8_t const>);

struct HashState;

// The same digest built a piece at a time, for files too large to hold whole.
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    ~Sha256();

    void update(std::span<std::uint8_t const>);
    // The digest of everything added, as `sha256_hex` writes it; the hash is spent afterwards.
    [[nodiscard]] std::string hex();

private:
    std::unique_ptr<HashState> m_state;
};

}
