/*
 * Compares sha256_hex with published digests, written as lower-case hex text.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "crypto/sha256.h"

namespace mervalo::crypto {
namespace {

TEST(Sha256Hex, StandardVectorsInLowerCase)
{
    struct Vector {
        std::string_view input;
        std::string_view digest;
    };
    // The last input has 56 bytes. With the padding byte and the 8-byte length it needs 65, one
    // more than a block of 64, so it also covers a second block.
    constexpr Vector kVectors[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    };
    for (auto const& vector : kVectors) {
        SCOPED_TRACE(vector.input);
        auto const bytes = std::span(reinterpret_cast<std::uint8_t const*>(vector.input.data()), vector.input.size());
        EXPECT_EQ(sha256_hex(bytes), vector.digest);
    }
}

}
}
