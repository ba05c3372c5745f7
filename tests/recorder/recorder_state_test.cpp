/*
 * Checks the recorder's rules that need no device or database, each from a table of cases. The
 * first test asks about the pairs of states and compares the answers with the transitions listed.
 * The second works out how long a recording ran without its pauses, from made-up instants instead
 * of a clock.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "recorder/active_recording.h"
#include "recorder/recorder_state.h"

namespace mervalo::recorder {
namespace {

TEST(RecorderState, TransitionTable)
{
    using enum RecorderState;
    constexpr RecorderState kStates[] = { Idle, Preparing, Recording, Paused, Finalizing, Finalized, Failed, Discarding };
    struct Allowed {
        RecorderState from;
        std::vector<RecorderState> to;
    };
    Allowed const table[] = {
        { Idle, { Preparing } },
        { Preparing, { Recording, Failed } },
        { Recording, { Paused, Finalizing, Failed, Discarding } },
        { Paused, { Recording, Finalizing, Failed, Discarding } },
        { Finalizing, { Finalized, Failed } },
        { Finalized, {} },
        { Failed, {} },
        { Discarding, {} },
    };
    for (auto const& row : table) {
        // Pairs that are not listed are asked about too, a state with itself included, so a
        // transition allowed by mistake fails as surely as a missing one.
        for (auto to : kStates) {
            SCOPED_TRACE(std::string(state_name(row.from)) + " -> " + std::string(state_name(to)));
            bool const listed = std::find(row.to.begin(), row.to.end(), to) != row.to.end();
            EXPECT_EQ(transition_allowed(row.from, to), listed);
        }
    }
}

TEST(ActiveSeconds, LeavesPausesOutAndNeverGoesNegative)
{
    using namespace std::chrono;
    // With a start other than zero, taking the current instant for the elapsed time would be off
    // by 3600 seconds.
    platform::Clock::Instant const start { hours(1) };
    struct Case {
        std::string_view why;
        nanoseconds elapsed;
        nanoseconds paused_total;
        std::optional<nanoseconds> paused_since_offset;
        std::uint64_t seconds;
    };
    // In the third case the open pause began at 60 s and now is 90 s: 90 - 20 - (90 - 60) = 40. In
    // the last, 10 - 30 must end at 0, since the unsigned result would otherwise wrap to a huge
    // number.
    Case const cases[] = {
        { "the fraction is dropped", 1999ms, 0ns, std::nullopt, 1 },
        { "ended pauses are left out", 90s, 20s, std::nullopt, 70 },
        { "a pause in progress counts up to now", 90s, 20s, 60s, 40 },
        { "paused longer than it ran", 10s, 30s, std::nullopt, 0 },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        RecordingTimes times { .started = start, .paused_total = row.paused_total };
        if (row.paused_since_offset)
            times.paused_since = start + *row.paused_since_offset;
        EXPECT_EQ(times.active_seconds(start + row.elapsed), row.seconds);
    }
}

}
}
