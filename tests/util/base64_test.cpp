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
    std::uint8_t const bytes[] = { 0xfb, 0xff, 0xbf };
    EXPECT_EQ(base64_encode(bytes), "+/+/");
}

}
}
