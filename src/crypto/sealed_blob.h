#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

using SealTag = std::array<std::uint8_t, kTagBytes>;
struct CipherState;

// A blob sealed or opened a piece at a time, for files too large to hold whole (an imported
// meeting): the same bytes as `seal` and `open_sealed`, with the same errors. Each piece's output
// is as long as its input.
class StreamSealer {
public:
    // Under a fresh random nonce, which the blob begins with.
    [[nodiscard]] static Result<StreamSealer> begin(AudioKey const&);
    StreamSealer(StreamSealer&&) noexcept;
    ~StreamSealer();

    [[nodiscard]] std::array<std::uint8_t, kNonceBytes> const& nonce() const { return m_nonce; }
    [[nodiscard]] Result<void> update(std::span<std::uint8_t const> plaintext, std::span<std::uint8_t> ciphertext);
    // The tag that ends the blob.
    [[nodiscard]] Result<SealTag> finish();

private:
    StreamSealer() = default;
    std::unique_ptr<CipherState> m_cipher;
    std::array<std::uint8_t, kNonceBytes> m_nonce {};
    std::uint64_t m_length { 0 };
};

// What it hands out is not yet authentic: nothing opened may be used as the blob's content
// until `finish` has accepted the tag.
class StreamOpener {
public:
    [[nodiscard]] static Result<StreamOpener> begin(AudioKey const&, std::span<std::uint8_t const, kNonceBytes> nonce);
    StreamOpener(StreamOpener&&) noexcept;
    ~StreamOpener();

    [[nodiscard]] Result<void> update(std::span<std::uint8_t const> ciphertext, std::span<std::uint8_t> plaintext);
    [[nodiscard]] Result<void> finish(SealTag const&);

private:
    StreamOpener() = default;
    std::unique_ptr<CipherState> m_cipher;
    std::uint64_t m_length { 0 };
};

}
