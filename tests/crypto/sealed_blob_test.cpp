/*
 * Checks seal and open_sealed against published answers, against each other, and against altered
 * or short blobs. A blob is nonce, ciphertext and tag in that order; the known-answer test puts it
 * together by hand, so the layout is checked without help from seal. The round trips then show
 * that seal writes what open_sealed reads, and the rejection tests expect an Encryption error in
 * place of any plaintext. The tests share helpers but no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "crypto/sealed_blob.h"

namespace mervalo::crypto {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex)
{
    std::vector<std::uint8_t> bytes;
    // Comparing i + 1 keeps the loop from running on an empty string and drops an odd last digit.
    // "cafe" gives the two bytes 0xca and 0xfe.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

AudioKey key_from_hex(std::string_view hex)
{
    AudioKey key;
    auto const bytes = from_hex(hex);
    // std::copy does not check its target, so the hex may not describe more bytes than the key
    // holds.
    std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
    return key;
}

AudioKey key_filled_with(std::uint8_t value)
{
    AudioKey key;
    key.bytes.fill(value);
    return key;
}

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

void expect_encryption_error(Result<std::vector<std::uint8_t>> const& result, std::string_view text)
{
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::Encryption);
    EXPECT_EQ(result.error().text(), text);
}

// The AES-256 cases of the GCM reference test vectors (no associated data), laid out as blobs.
struct KnownAnswer {
    std::string_view why;
    std::string_view key;
    std::string_view nonce;
    std::string_view plaintext;
    // The last 16 bytes are the tag. The first row has 32 digits here, which is the tag alone.
    std::string_view ciphertext_and_tag;
};
constexpr KnownAnswer kKnownAnswers[] = {
    { "empty plaintext: the blob is nonce and tag only",
      "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
      "530f8afbc74536b9a963b4f1c4cb738b" },
    { "one block",
      "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
      "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919" },
    { "four blocks under a non-zero key and nonce",
      "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
      "b094dac5d93471bdec1a502270e3cc6c" },
};

TEST(SealedBlob, OpensKnownAnswerBlobs)
{
    for (auto const& known : kKnownAnswers) {
        SCOPED_TRACE(known.why);
        auto blob = from_hex(known.nonce);
        auto const rest = from_hex(known.ciphertext_and_tag);
        blob.insert(blob.end(), rest.begin(), rest.end());

        auto const opened = open_sealed(key_from_hex(known.key), blob);
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        EXPECT_EQ(*opened, from_hex(known.plaintext));
    }
}

TEST(SealedBlob, RoundTripsWithTheLayoutsOverhead)
{
    auto const key = key_filled_with(7);
    // The lengths sit on both sides of the 16-byte AES block, with the empty plaintext and one of
    // many blocks at the ends.
    for (std::size_t length : { 0u, 1u, 15u, 16u, 17u, 128'000u }) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> plaintext(length);
        // The cast keeps the low byte, so i = 9 gives 279 - 256 = 23. Neighbouring blocks differ,
        // and a swapped or repeated block would be noticed.
        for (std::size_t i = 0; i < length; ++i)
            plaintext[i] = static_cast<std::uint8_t>(i * 31);

        auto const blob = seal(key, plaintext);
        ASSERT_TRUE(blob.has_value());
        // GCM does not pad, so the overhead is the same for each length: an empty plaintext gives
        // a blob of kSealOverheadBytes.
        EXPECT_EQ(blob->size(), length + kSealOverheadBytes);
        auto const opened = open_sealed(key, *blob);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, plaintext);
    }
}

TEST(SealedBlob, EverySealDrawsAFreshNonce)
{
    auto const key = key_filled_with(1);
    // Key and text are the same in both calls, so the blobs can differ only through the nonce. GCM
    // must not use a nonce twice under one key.
    auto const first = seal(key, bytes_of("same words"));
    auto const second = seal(key, bytes_of("same words"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(std::vector(first->begin(), first->begin() + kNonceBytes), std::vector(second->begin(), second->begin() + kNonceBytes));
    EXPECT_NE(*first, *second);
}

TEST(SealedBlob, RejectsBlobsThatWereNotSealedWithThisKeyAsTheyStand)
{
    auto const key = key_filled_with(3);
    auto const blob = seal(key, bytes_of("a chunk of audio"));
    ASSERT_TRUE(blob.has_value());

    for (std::size_t index = 0; index < blob->size(); ++index) {
        SCOPED_TRACE(index);
        // Starts from the intact blob each time, so exactly one bit is wrong. The 16-character
        // text makes 12 + 16 + 16 = 44 bytes, and the loop passes through nonce, ciphertext and
        // tag.
        auto altered = *blob;
        altered[index] ^= 0x01;
        expect_encryption_error(open_sealed(key, altered), "decrypt failed");
    }
    // An intact blob under another key gives the same text as an altered one; callers cannot tell
    // the two apart.
    expect_encryption_error(open_sealed(key_filled_with(4), *blob), "decrypt failed");
}

TEST(SealedBlob, ShortBlobs)
{
    struct ShortBlob {
        std::string_view why;
        std::size_t length;
        std::string_view text;
    };
    constexpr ShortBlob kShortBlobs[] = {
        { "nothing at all", 0, "ciphertext too short" },
        { "a nonce and nothing after it", 12, "ciphertext too short" },
        { "one byte past the nonce", 13, "decrypt failed" },
        { "too short for a tag", 20, "decrypt failed" },
        { "one byte short of an empty plaintext's blob", 27, "decrypt failed" },
    };
    auto const key = key_filled_with(9);
    for (auto const& row : kShortBlobs) {
        SCOPED_TRACE(row.why);
        // The length alone picks the text: up to 12 bytes there is nothing after the nonce, while
        // from 13 to 27 decryption is tried and fails, 27 being 12 + 16 - 1.
        expect_encryption_error(open_sealed(key, std::vector<std::uint8_t>(row.length)), row.text);
    }
}

}
}
