/*
 * Checks that rfc3339_utc writes UTC times with as many fractional digits as they need.
 */
#include <gtest/gtest.h>

#include "util/time_text.h"

namespace mervalo {
namespace {

TEST(Rfc3339Utc, WritesTheFewestFractionalDigitsThatShowTheTime)
{
    using namespace std::chrono;
    auto const base = sys_days { 2026y / May / 1 } + 9h + 30min;
    struct Case {
        system_clock::time_point at;
        std::string_view text;
    };
    // Digits come in groups of three: 1500us needs six, since .001 would lose half a millisecond,
    // and 7ns needs all nine.
    Case const cases[] = {
        { base, "2026-05-01T09:30:00+00:00" },
        { base + 500ms, "2026-05-01T09:30:00.500+00:00" },
        { base + 1500us, "2026-05-01T09:30:00.001500+00:00" },
        { base + 7ns, "2026-05-01T09:30:00.000000007+00:00" },
    };
    for (auto const& row : cases)
        EXPECT_EQ(rfc3339_utc(row.at), row.text);
}

}
}
