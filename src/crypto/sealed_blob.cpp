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

}

Result<SealedBlob> seal(AudioKey const& key, std::span<std::uint8_t const> plaintext)
{
    auto const refused = [] { return std::unexpected(AppError::encryption("encrypt failed")); };
    if (plaintext.size() > kMaxPlaintextBytes)
        return refused();

    SealedBlob blob(plaintext.size() + kSealOverheadBytes);
    auto const nonce = std::span(blob).first(kNonceBytes);
    fill_random(nonce);
    auto* const ciphertext = blob.data() + kNonceBytes;
    auto* const tag = ciphertext + plaintext.size();

    auto const context = start_cipher(Direction::Seal, key, nonce.data());
    int final_bytes = 0;
    if (!context
        || !run_cipher(context.get(), Direction::Seal, plaintext, ciphertext)
        || EVP_EncryptFinal_ex(context.get(), tag, &final_bytes) != 1 || final_bytes != 0
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) != 1)
        return refused();
    return blob;
}

Result<std::vector<std::uint8_t>> open_sealed(AudioKey const& key, std::span<std::uint8_t const> blob)
{
    if (blob.size() <= kNonceBytes)
        return std::unexpected(AppError::encryption("ciphertext too short"));
    auto const rejected = [] { return std::unexpected(AppError::encryption("decrypt failed")); };
    if (blob.size() < kSealOverheadBytes || blob.size() > kMaxBlobBytes)
        return rejected();

    auto const nonce = blob.first(kNonceBytes);
    auto const ciphertext = blob.subspan(kNonceBytes, blob.size() - kSealOverheadBytes);
    auto const tag = blob.last(kTagBytes);

    std::vector<std::uint8_t> plaintext(ciphertext.size());
    auto const context = start_cipher(Direction::Open, key, nonce.data());
    // The tag is handed over before the final step, which compares it in constant time.
    std::array<std::uint8_t, kTagBytes> expected_tag {};
    std::ranges::copy(tag, expected_tag.begin());
    int final_bytes = 0;
    if (!context
        || !run_cipher(context.get(), Direction::Open, ciphertext, plaintext.data())
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), expected_tag.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), plaintext.data() + plaintext.size(), &final_bytes) != 1)
        return rejected();
    return plaintext;
}

}
