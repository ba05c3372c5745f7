/*
 * Checks that parse_version accepts only well-formed versions and that the parsed values order by
 * semantic versioning precedence.
 */
#include <gtest/gtest.h>

#include "update/version.h"

namespace mervalo::update {
namespace {

TEST(SemanticVersion, OrdersAsSemanticVersioningDoes)
{
    struct Case {
        std::string_view why;
        std::string_view older;
        std::string_view newer;
    };
    // Rows where plain text order would mislead matter most: as text "0.1.9" sorts after "0.1.10",
    // but 9 is less than 10.
    constexpr Case kCases[] = {
        { "patch", "0.1.52", "0.1.53" },
        { "numbers, not text", "0.1.9", "0.1.10" },
        { "minor over patch", "0.1.99", "0.2.0" },
        { "major over minor", "0.99.0", "1.0.0" },
        { "release above its pre-release", "1.0.0-rc.1", "1.0.0" },
        { "numeric pre-release identifiers as numbers", "1.0.0-rc.2", "1.0.0-rc.10" },
        { "more identifiers rank higher", "1.0.0-alpha", "1.0.0-alpha.1" },
        { "numeric below alphanumeric", "1.0.0-1", "1.0.0-alpha" },
        { "leading v", "v0.1.52", "0.1.53" },
    };
    for (auto const& row : kCases) {
        SCOPED_TRACE(row.why);
        auto const older = parse_version(row.older);
        auto const newer = parse_version(row.newer);
        ASSERT_TRUE(older && newer);
        EXPECT_LT(*older, *newer);
        // The reverse comparison shows that both operators agree.
        EXPECT_GT(*newer, *older);
    }
}

TEST(SemanticVersion, BuildMetadataTakesNoPartInOrdering)
{
    EXPECT_EQ(parse_version("0.1.52+linux.7"), parse_version("0.1.52"));
}

TEST(SemanticVersion, RefusesWhatIsNotAVersion)
{
    // Refused are missing or extra numbers, leading zeros as in "0.01.52" and "0.1.52-01", empty
    // identifiers, signs and blanks.
    for (std::string_view text : { "", "0.1", "0.1.52.1", "0.01.52", "0.1.x", "0.1.52-", "0.1.52-rc..1", "0.1.52-01", "0.1.52+", "-1.0.0", " 0.1.52" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_version(text));
    }
}

}
}
