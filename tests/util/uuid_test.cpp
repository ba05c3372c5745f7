/*
 * Checks reading, writing and random creation of UUIDs. Whatever accepted form an id is read from,
 * it is written back in lower case with hyphens, and anything else is refused rather than
 * repaired.
 */
#include <gtest/gtest.h>

#include "util/uuid.h"

namespace mervalo {
namespace {

// An empty canonical text means the input must be refused.
struct ParseCase {
    std::string_view why;
    std::string_view text;
    std::optional<std::string_view> canonical;
};

constexpr ParseCase kParseCases[] = {
    { "hyphenated lower case", "67e55044-10b1-426f-9247-bb680e5fe0c8", "67e55044-10b1-426f-9247-bb680e5fe0c8" },
    { "upper case is written back in lower case", "67E55044-10B1-426F-9247-BB680E5FE0C8", "67e55044-10b1-426f-9247-bb680e5fe0c8" },
    { "plain digits", "67e5504410b1426f9247bb680e5fe0c8", "67e55044-10b1-426f-9247-bb680e5fe0c8" },
    { "braced", "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "67e55044-10b1-426f-9247-bb680e5fe0c8" },
    { "urn", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", "67e55044-10b1-426f-9247-bb680e5fe0c8" },
    { "nil", "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000" },
    { "hyphen out of place", "67e5504-410b1-426f-9247-bb680e5fe0c8", std::nullopt },
    { "not hex", "67e55044-10b1-426f-9247-bb680e5fe0cz", std::nullopt },
    { "one digit short", "67e55044-10b1-426f-9247-bb680e5fe0c", std::nullopt },
    { "trailing blank", "67e55044-10b1-426f-9247-bb680e5fe0c8 ", std::nullopt },
    { "empty", "", std::nullopt },
};

TEST(Uuid, ParsesTheUsualFormsAndRefusesTheRest)
{
    for (auto const& row : kParseCases) {
        SCOPED_TRACE(row.why);
        auto const id = Uuid::parse(row.text);
        // Asserting that both sides agree makes it sound to dereference the canonical text
        // whenever an id was parsed.
        ASSERT_EQ(id.has_value(), row.canonical.has_value());
        if (id) {
            EXPECT_EQ(id->to_string(), *row.canonical);
        }
    }
}

TEST(Uuid, RandomIdsAreVersionFourAndDistinct)
{
    auto const first = Uuid::random();
    auto const second = Uuid::random();
    EXPECT_NE(first, second);
    auto const text = first.to_string();
    // Index 14 is the first digit of the third group (8 + 1 + 4 + 1), which holds the version.
    EXPECT_EQ(text[14], '4');
    // Index 19 opens the fourth group. Its top two bits are fixed to 10, which leaves only 8, 9, a
    // or b.
    EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos);
    EXPECT_EQ(Uuid::parse(text), first);
}

}
}
