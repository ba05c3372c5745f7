#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "error/app_error.h"

namespace mervalo::crypto {

inline constexpr std::size_t kAudioKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
// A sealed blob is exactly this much longer than its plaintext.
inline constexpr std::size_t kSealOverheadBytes = kNonceBytes + kTagBytes;

// The installation's AES-256-GCM key. Never logged, never sent anywhere.
struct AudioKey {
    std::array<std::uint8_t, kAudioKeyBytes> bytes {};

    bool operator==(AudioKey const&) const = default;
};

// Nonce, AES-256-GCM ciphertext and tag, in that order, with no header and no associated data:
// the form of every chunk file and every secure setting.
using SealedBlob = std::vector<std::uint8_t>;

// Both return their errors unlogged: whether a refused blob is a failure worth logging (a chunk
// being uploaded) or an expected answer (a chunk being verified) is the caller's to say.

// Seals under a fresh random nonce. Encryption "encrypt failed" when the cipher refuses.
[[nodiscard]] Result<SealedBlob> seal(AudioKey const&, std::span<std::uint8_t const> plaintext);
// Encryption "ciphertext too short", or "decrypt failed" for any blob the cipher rejects
// (too short for a tag, too long, another key, altered bytes).
[[nodiscard]] Result<std::vector<std::uint8_t>> open_sealed(AudioKey const&, std::span<std::uint8_t const> blob);

}
