/*
 * Follows a discard tombstone through its commands: an upsert creates it or replaces its key, a
 * bump counts a retry and postpones it, the pending list shows those that are due, and a clear
 * removes it. The tests read the table directly where the list would hide a postponed row.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/command_harness.h"

namespace mervalo::commands {
namespace {

constexpr std::string_view kMeeting = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(TombstoneCommands, AnUpsertReplacesTheKeyAndMakesTheTombstoneDue)
{
    test::CommandHarness m;
    // The id goes in as capitals and is used in lower case from here on, so both spellings must
    // reach the same row.
    m.value("upsert_discard_tombstone", { { "meetingId", "67E55044-10B1-426F-9247-BB680E5FE0C8" }, { "idempotencyKey", "first" } });
    m.value("bump_discard_tombstone", { { "meetingId", kMeeting }, { "delaySeconds", 60 } });
    EXPECT_EQ(m.value("pending_discard_tombstones").dump(), "[]");

    // The upsert ends the 60-second wait at once but keeps the retry count at 1; only the key is
    // new.
    m.value("upsert_discard_tombstone", { { "meetingId", kMeeting }, { "idempotencyKey", "second" } });
    EXPECT_EQ(m.value("pending_discard_tombstones").dump(), fmt::format(R"([{{"meeting_id":"{}","idempotency_key":"second","retry_count":1}}])", kMeeting));
    EXPECT_EQ(m.count("SELECT retry_count FROM discard_tombstones"), 1);

    // A delay of 0 counts the retry and leaves the tombstone due.
    m.value("bump_discard_tombstone", { { "meetingId", kMeeting }, { "delaySeconds", 0 } });
    EXPECT_EQ(m.value("pending_discard_tombstones")[0]["retry_count"], 2);

    m.value("clear_discard_tombstone", { { "meetingId", kMeeting } });
    // Clearing a second time finds no row and is still accepted.
    m.value("clear_discard_tombstone", { { "meetingId", kMeeting } });
    EXPECT_EQ(m.value("pending_discard_tombstones").dump(), "[]");
}

TEST(TombstoneCommands, ListsTheOldestTwentyByDefault)
{
    test::CommandHarness m;
    for (int i = 0; i < 25; ++i) {
        // Key 0 is 100 minutes old and key 24 is 76, so the lowest numbers are the oldest and the
        // default list ends at key 19.
        m.sql(fmt::format("INSERT INTO discard_tombstones (meeting_id, idempotency_key, created_at) VALUES ('{}', 'key-{}', "
                          "datetime('now', '-{} minutes'))",
            Uuid::random().to_string(), i, 100 - i));
    }
    auto const listed = m.value("pending_discard_tombstones");
    ASSERT_EQ(listed.size(), 20u);
    EXPECT_EQ(listed[0]["idempotency_key"], "key-0");
    EXPECT_EQ(listed[19]["idempotency_key"], "key-19");
    EXPECT_EQ(m.value("pending_discard_tombstones", { { "limit", 1 } })[0]["idempotency_key"], "key-0");
}

TEST(TombstoneCommands, ADelayBeyondAnHourIsRefusedAndChangesNothing)
{
    test::CommandHarness m;
    m.value("upsert_discard_tombstone", { { "meetingId", kMeeting }, { "idempotencyKey", "k" } });
    // One past the limit, the largest unsigned 64-bit value and a negative number: the message
    // must quote each as it was sent, without wrapping.
    for (nlohmann::json const& delay : { nlohmann::json(3601), nlohmann::json(18446744073709551615ull), nlohmann::json(-1) }) {
        SCOPED_TRACE(delay.dump());
        EXPECT_EQ(m.call("bump_discard_tombstone", { { "meetingId", kMeeting }, { "delaySeconds", delay } })["message"],
            fmt::format("invalid args `delaySeconds` for command `bump_discard_tombstone`: invalid value: integer `{}`, expected u64 at most 3600",
                delay.dump()));
    }
    EXPECT_EQ(m.count("SELECT retry_count FROM discard_tombstones"), 0);
    // The limit itself is accepted, which takes the tombstone off the due list and counts one
    // retry.
    m.value("bump_discard_tombstone", { { "meetingId", kMeeting }, { "delaySeconds", 3600 } });
    EXPECT_EQ(m.value("pending_discard_tombstones").dump(), "[]");
    EXPECT_EQ(m.count("SELECT retry_count FROM discard_tombstones"), 1);
}

TEST(TombstoneCommands, AKeyHeldByAnotherMeetingIsRefused)
{
    test::CommandHarness m;
    m.value("upsert_discard_tombstone", { { "meetingId", kMeeting }, { "idempotencyKey", "shared" } });
    // The key is unique across meetings, so the second meeting gets no row and the first keeps its
    // own.
    auto const refused = m.call("upsert_discard_tombstone", { { "meetingId", Uuid::random().to_string() }, { "idempotencyKey", "shared" } });
    EXPECT_EQ(refused["error"]["code"], "database_failure");
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM discard_tombstones"), 1);
}

}
}
