/*
 * Pins base64 text in both directions: the encoder's padding and alphabet, and a decoder that
 * accepts exactly one spelling for each byte sequence. The refusal cases compare whole error
 * messages, so their wording is part of what is checked.
 */
#include <gtest/gtest.h>

#include "util/base64.h"

namespace mervalo {
namespace {

TEST(Base64Encode, PadsTheLastGroup)
{
    struct Case {
        std::string_view plain;
        std::string_view encoded;
    };
    // The usual test vectors: every length of the last group, and an empty input.
    Case const cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (auto const& row : cases) {
        auto const bytes = std::span(reinterpret_cast<std::uint8_t const*>(row.plain.data()), row.plain.size());
        EXPECT_EQ(base64_encode(bytes), row.encoded) << row.plain;
    }
}

TEST(Base64Encode, UsesPlusAndSlashForTheTopValues)
{
    // The 24 bits split into 111110 111111 111110 111111, that is 62, 63, 62, 63, the two values
    // whose symbols differ in the URL-safe alphabet.
    std::uint8_t const bytes[] = { 0xfb, 0xff, 0xbf };
    EXPECT_EQ(base64_encode(bytes), "+/+/");
}

std::string text_of(std::vector<std::uint8_t> const& bytes) { return { bytes.begin(), bytes.end() }; }

TEST(Base64Decode, ReadsBackWhatWasEncoded)
{
    // The last sample is not valid UTF-8, so bytes above 127 must survive the trip too.
    for (std::string_view const plain : { "", "f", "fo", "foo", "foob", "\xfb\xff\xbf" }) {
        auto const bytes = std::span(reinterpret_cast<std::uint8_t const*>(plain.data()), plain.size());
        auto const decoded = base64_decode(base64_encode(bytes));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(text_of(*decoded), plain);
    }
}

TEST(Base64Decode, RefusesEveryTextThatIsNotTheOneCanonicalForm)
{
    struct Case {
        std::string_view why;
        std::string_view text;
        std::string_view error;
    };
    // Symbols are reported by character code and offsets count from 0. In "Zh==" the h stands for
    // 33, binary 100001, but one byte uses only its top two bits, so the low four must be zero as
    // in "Zg==". In "Zm9=" the 9 stands for 61, binary 111101, whose low two bits must be zero.
    constexpr Case kCases[] = {
        { "URL-safe alphabet", "Zm9-", "Invalid symbol 45, offset 3." },
        { "white space", "Zm9v\n", "Invalid symbol 10, offset 4." },
        { "padding in the middle", "Zg==Zm9v", "Invalid symbol 61, offset 2." },
        { "padding left out", "Zg", "Invalid padding" },
        { "too much padding", "Zm8==", "Invalid padding" },
        { "padding after a whole group", "Zm9v=", "Invalid padding" },
        { "a single symbol cannot hold a byte", "Zm9vY", "Invalid input length: 5" },
        { "stray bits after the last byte", "Zh==", "Invalid last symbol 104, offset 1." },
        { "stray bits after two bytes", "Zm9=", "Invalid last symbol 57, offset 2." },
    };
    for (auto const& row : kCases) {
        SCOPED_TRACE(row.why);
        auto const decoded = base64_decode(row.text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), row.error);
    }
}

}
}
