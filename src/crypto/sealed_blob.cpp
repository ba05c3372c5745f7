/*
 * Seals and opens data with AES-256-GCM through OpenSSL. The whole-blob functions are built on the
 * streaming classes, so both give the same layout and the same limits. A stream is begun once,
 * updated with pieces in order and finished once; its cipher context carries the counter and the
 * running tag between calls. Sealing yields the tag at the end, and opening checks it there, after
 * the plaintext has already been written to the caller's buffer.
 */
#include "crypto/sealed_blob.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <openssl/evp.h>

#include "crypto/random.h"
#include "util/c_deleter.h"

namespace mervalo::crypto {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CDeleter<EVP_CIPHER_CTX_free>>;

// The largest plaintext that one nonce may seal; longer input is refused rather than risking the
// counter's wrap.
constexpr std::uint64_t kMaxPlaintextBytes = std::uint64_t { 1 } << 36;
constexpr std::uint64_t kMaxBlobBytes = kMaxPlaintextBytes + 44;

enum class Direction { Seal, Open };

// EVP takes lengths as int, so long input goes through in steps.
bool run_cipher(EVP_CIPHER_CTX* context, Direction direction, std::span<std::uint8_t const> input, std::uint8_t* output)
{
    // A step of 1 GiB fits an int. GCM gives out as many bytes as it takes in, so any other count
    // is treated as a failure.
    constexpr std::size_t kMaxStep = std::size_t { 1 } << 30;
    while (!input.empty()) {
        auto const step = std::min(input.size(), kMaxStep);
        int written = 0;
        int const ok = direction == Direction::Seal
            ? EVP_EncryptUpdate(context, output, &written, input.data(), static_cast<int>(step))
            : EVP_DecryptUpdate(context, output, &written, input.data(), static_cast<int>(step));
        if (ok != 1 || static_cast<std::size_t>(written) != step)
            return false;
        input = input.subspan(step);
        output += step;
    }
    return true;
}

// Returns null on any failure, and the context is freed with its owner. The cipher is chosen
// first, then the nonce length, and only then are key and nonce set, because the nonce is read at
// the length in force.
CipherContext start_cipher(Direction direction, AudioKey const& key, std::uint8_t const* nonce)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return nullptr;
    auto* const init = direction == Direction::Seal ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    if (init(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1
        || init(context.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1)
        return nullptr;
    return context;
}

std::unexpected<AppError> seal_refused() { return std::unexpected(AppError::encryption("encrypt failed")); }
std::unexpected<AppError> open_rejected() { return std::unexpected(AppError::encryption("decrypt failed")); }

// Both directions refuse input past what one nonce may cover.
bool within_limit(std::uint64_t& length, std::size_t more)
{
    // Subtracting avoids an overflow that adding could cause; length never passes the limit, so
    // the difference cannot wrap. With 10 bytes left, a piece of 10 is accepted and one of 11 is
    // refused with length unchanged.
    if (more > kMaxPlaintextBytes - length)
        return false;
    length += more;
    return true;
}

}

// Keeps the OpenSSL type out of the header, which only declares this struct.
struct CipherState {
    CipherContext context;
};

// Defaulted here and not in the header, because destroying the unique_ptr needs CipherState to be
// complete.
StreamSealer::StreamSealer(StreamSealer&&) noexcept = default;
StreamSealer::~StreamSealer() = default;

Result<StreamSealer> StreamSealer::begin(AudioKey const& key)
{
    StreamSealer sealer;
    // The nonce is drawn anew for each stream: using one twice under the same key would break
    // GCM's secrecy and its tag.
    fill_random(sealer.m_nonce);
    auto context = start_cipher(Direction::Seal, key, sealer.m_nonce.data());
    if (!context)
        return seal_refused();
    sealer.m_cipher = std::make_unique<CipherState>(std::move(context));
    return sealer;
}

Result<void> StreamSealer::update(std::span<std::uint8_t const> plaintext, std::span<std::uint8_t> ciphertext)
{
    // The checks run in this order so that a short output buffer is refused before the length is
    // counted or a byte is written. A larger buffer is fine; its tail stays untouched.
    if (ciphertext.size() < plaintext.size() || !within_limit(m_length, plaintext.size())
        || !run_cipher(m_cipher->context.get(), Direction::Seal, plaintext, ciphertext.data()))
        return seal_refused();
    return {};
}

Result<SealTag> StreamSealer::finish()
{
    SealTag tag {};
    int final_bytes = 0;
    // GCM holds back no final block, so this step writes nothing and the tag array merely serves
    // as a valid output pointer. The tag can be fetched only after it.
    if (EVP_EncryptFinal_ex(m_cipher->context.get(), tag.data(), &final_bytes) != 1 || final_bytes != 0
        || EVP_CIPHER_CTX_ctrl(m_cipher->context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1)
        return seal_refused();
    return tag;
}

StreamOpener::StreamOpener(StreamOpener&&) noexcept = default;
StreamOpener::~StreamOpener() = default;

Result<StreamOpener> StreamOpener::begin(AudioKey const& key, std::span<std::uint8_t const, kNonceBytes> nonce)
{
    StreamOpener opener;
    auto context = start_cipher(Direction::Open, key, nonce.data());
    if (!context)
        return open_rejected();
    opener.m_cipher = std::make_unique<CipherState>(std::move(context));
    return opener;
}

Result<void> StreamOpener::update(std::span<std::uint8_t const> ciphertext, std::span<std::uint8_t> plaintext)
{
    if (plaintext.size() < ciphertext.size() || !within_limit(m_length, ciphertext.size())
        || !run_cipher(m_cipher->context.get(), Direction::Open, ciphertext, plaintext.data()))
        return open_rejected();
    return {};
}

Result<void> StreamOpener::finish(SealTag const& tag)
{
    // The tag is handed over before the final step, which compares it in constant time.
    SealTag expected_tag = tag;
    // The final step wants an output pointer although GCM has nothing left to write.
    std::array<std::uint8_t, 16> no_output {};
    int final_bytes = 0;
    if (EVP_CIPHER_CTX_ctrl(m_cipher->context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), expected_tag.data()) != 1
        || EVP_DecryptFinal_ex(m_cipher->context.get(), no_output.data(), &final_bytes) != 1)
        return open_rejected();
    return {};
}

Result<SealedBlob> seal(AudioKey const& key, std::span<std::uint8_t const> plaintext)
{
    if (plaintext.size() > kMaxPlaintextBytes)
        return seal_refused();
    auto sealer = TRY(StreamSealer::begin(key));
    // A plaintext of 100 bytes gives a blob of 128: nonce in bytes 0 to 11, ciphertext in 12 to
    // 111, tag in 112 to 127.
    SealedBlob blob(plaintext.size() + kSealOverheadBytes);
    std::ranges::copy(sealer.nonce(), blob.begin());
    TRY(sealer.update(plaintext, std::span(blob).subspan(kNonceBytes, plaintext.size())));
    std::ranges::copy(TRY(sealer.finish()), blob.end() - kTagBytes);
    return blob;
}

Result<std::vector<std::uint8_t>> open_sealed(AudioKey const& key, std::span<std::uint8_t const> blob)
{
    if (blob.size() <= kNonceBytes)
        return std::unexpected(AppError::encryption("ciphertext too short"));
    // Blobs of 13 to 27 bytes have a nonce but no room for a full tag. They must be turned away
    // before the subtraction below, which would wrap. Exactly 28 bytes is a sealed empty
    // plaintext.
    if (blob.size() < kSealOverheadBytes || blob.size() > kMaxBlobBytes)
        return open_rejected();

    auto const ciphertext = blob.subspan(kNonceBytes, blob.size() - kSealOverheadBytes);
    SealTag tag {};
    std::ranges::copy(blob.last(kTagBytes), tag.begin());
    std::vector<std::uint8_t> plaintext(ciphertext.size());
    auto opener = TRY(StreamOpener::begin(key, blob.first<kNonceBytes>()));
    TRY(opener.update(ciphertext, plaintext));
    // A rejected tag returns from here, so the unverified plaintext is dropped and does not reach
    // the caller.
    TRY(opener.finish(tag));
    return plaintext;
}

}
