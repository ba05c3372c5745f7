/*
 * Makes Ed25519 key pairs with OpenSSL and writes public keys and signatures in the minisign text
 * layout, wrapped once more in base64. Signing happens twice: first over the package or its
 * digest, then over that signature joined with the trusted comment. Base64 helpers serve both this
 * layout and tests that take it apart. OpenSSL failures in generating, hashing and signing throw,
 * which fails the test at once.
 */
#include "test_signer.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "util/c_deleter.h"

namespace mervalo::test {
namespace {

using Pkey = std::unique_ptr<EVP_PKEY, CDeleter<EVP_PKEY_free>>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, CDeleter<EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, CDeleter<EVP_MD_CTX_free>>;

std::string ed25519_sign(EVP_PKEY* key, std::string_view message)
{
    DigestContext const context(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // No digest is named because Ed25519 hashes internally; OpenSSL accepts it only through the
    // one-shot call, not through repeated updates.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
               reinterpret_cast<unsigned char const*>(message.data()), message.size()) != 1)
        throw std::runtime_error("Ed25519 signing failed");
    return signature;
}

std::string blake2b512(std::string_view bytes)
{
    std::string digest(64, '\0');
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_blake2b512(), nullptr) != 1)
        throw std::runtime_error("BLAKE2b-512 failed");
    return digest;
}

}

// Defined here so that the header needs no OpenSSL types.
struct TestSigner::Key {
    Pkey pkey;
    std::string key_id;
};

TestSigner::TestSigner(std::string key_id)
    : m_key(std::make_unique<Key>())
{
    PkeyContext const context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* generated = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &generated) != 1)
        throw std::runtime_error("Ed25519 key generation failed");
    // The key pair is owned from here on; until this line the generated pointer is a bare one.
    m_key->pkey.reset(generated);
    m_key->key_id = std::move(key_id);
    // A given id is kept as it is and must be 8 bytes for the key line to have its proper length.
    // An empty one is replaced by 8 random bytes.
    if (m_key->key_id.empty()) {
        m_key->key_id.resize(8);
        RAND_bytes(reinterpret_cast<unsigned char*>(m_key->key_id.data()), 8);
    }
}

std::string const& TestSigner::key_id() const
{
    return m_key->key_id;
}

// Must stay in this file: destroying the unique_ptr needs the complete Key type.
TestSigner::~TestSigner() = default;

std::string TestSigner::public_key() const
{
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(m_key->pkey.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
    // The inner base64 covers the 42 bytes of algorithm, id and raw key; the outer one covers the
    // two lines as a whole.
    return base64("untrusted comment: minisign public key\n" + base64("Ed" + m_key->key_id + raw) + "\n");
}

std::string TestSigner::sign(std::string_view package, update::SignedContent content, std::string_view trusted_comment) const
{
    bool const prehashed = content == update::SignedContent::Blake2bDigest;
    std::string const signature = ed25519_sign(m_key->pkey.get(), prehashed ? blake2b512(package) : std::string(package));
    // Binds the comment to this one signature, so neither can be swapped for that of another
    // package.
    std::string const comment_signature = ed25519_sign(m_key->pkey.get(), signature + std::string(trusted_comment));
    // The algorithm's letters tell the verifier what was signed: "ED" for the digest, "Ed" for the
    // whole file. The first line is covered by neither signature.
    return base64(fmt::format("untrusted comment: signature from minisign secret key\n{}\ntrusted comment: {}\n{}\n",
        base64((prehashed ? "ED" : "Ed") + m_key->key_id + signature), trusted_comment, base64(comment_signature)));
}

std::string TestSigner::sign_release(std::string_view package, std::string_view version, std::string_view platform) const
{
    return sign(package, update::SignedContent::Blake2bDigest,
        fmt::format("timestamp:1765000000\tfile:mervalo\tversion:{}\tplatform:{}", version, platform));
}

std::string base64(std::string_view bytes)
{
    // Every started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock also writes a
    // terminating zero, hence the extra byte. For 5 bytes that is 4 * 2 + 1 = 9, cut to 8 below.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int const length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), reinterpret_cast<unsigned char const*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string unbase64(std::string_view text)
{
    std::string bytes(text.size() / 4 * 3, '\0');
    int const length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        throw std::runtime_error("not base64");
    // EVP_DecodeBlock counts padding as decoded zero bytes. "YQ==" reports 3, and taking off 2
    // leaves the single real byte.
    bytes.resize(static_cast<std::size_t>(length) - (text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0));
    return bytes;
}

}
