/*
 * Checks the retry delay on two levels: a table gives the calculation fixed factors and expects
 * exact seconds, and repeated draws hold the randomised delay to its bounds.
 */
#include <gtest/gtest.h>

#include "commands/retry_delay.h"

namespace mervalo::commands {
namespace {

struct DelayCase {
    std::string_view why;
    std::uint32_t n;
    double factor;
    std::uint64_t seconds;
};

// The cap applies before the factor: at 20 the doubling is cut to 300 and then halved to 150,
// while 3 with 0.99 gives 7.92 and drops to 7.
constexpr DelayCase kDelays[] = {
    { "a wrapped attempt counter waits one second", 0, 1.0, 1 },
    { "the first retry waits up to two seconds", 1, 1.0, 2 },
    { "never less than a second", 1, 0.0, 1 },
    { "whole seconds, the fraction dropped", 3, 0.99, 7 },
    { "just under a whole second counts as it", 3, 0.99999999999995, 8 },
    { "eight doublings", 8, 1.0, 256 },
    { "capped at 300 from the ninth", 9, 1.0, 300 },
    { "the shift stops growing", 4'000'000'000u, 1.0, 300 },
    { "half the cap", 20, 0.5, 150 },
};

TEST(RetryDelay, GrowsByDoublingUpToFiveMinutes)
{
    for (auto const& row : kDelays) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(retry_delay_seconds(row.n, row.factor), row.seconds);
    }
}

TEST(RetryDelay, DrawnDelaysStayWithinTheirBounds)
{
    struct Bound {
        std::uint32_t attempt;
        std::uint64_t max;
    };
    // The attempt is one behind the table's counter: attempt 2 may wait 8 seconds, as 3 does
    // there, and the largest attempt wraps to 0 and waits 1.
    for (auto const [attempt, max] : { Bound { 0, 2 }, Bound { 2, 8 }, Bound { 8, 300 }, Bound { 4'294'967'295u, 1 } }) {
        SCOPED_TRACE(attempt);
        for (int draw = 0; draw < 200; ++draw) {
            auto const seconds = sync_retry_delay_seconds(attempt);
            EXPECT_GE(seconds, 1u);
            EXPECT_LE(seconds, max);
        }
    }
    for (int draw = 0; draw < 1000; ++draw) {
        double const factor = draw_unit_factor();
        ASSERT_GE(factor, 0.0);
        ASSERT_LE(factor, 1.0);
    }
}

}
}
