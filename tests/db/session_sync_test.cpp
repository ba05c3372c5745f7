/*
 * Checks the writes that keep a session row and its sync row in step: attaching a meeting and
 * recording a failed registration. Tests write through the library and read back with raw SQL, so
 * a wrong write cannot be hidden by a matching wrong read. Two tests also make the sync update
 * fail partway and then look for leftovers of the steps before it. The fixture's random session id
 * ties the identity, the calls and the queries together.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "database_fixture.h"
#include "db/session_sync.h"
#include "db/session_writes.h"
#include "db/sessions.h"

namespace mervalo::db::test {
namespace {

class SessionSyncTest : public DatabaseTest {
protected:
    std::string session_field(std::string_view column)
    {
        return query(fmt::format("SELECT {} FROM local_recording_sessions WHERE id = '{}'", column, m_session.to_string()));
    }

    std::string sync_field(std::string_view column)
    {
        return query(fmt::format("SELECT {} FROM local_session_sync WHERE session_id = '{}'", column, m_session.to_string()));
    }

    // Makes every change to the session's sync row fail, as a full disk would halfway through.
    void refuse_sync_changes()
    {
        // ABORT undoes the failing statement but leaves an open transaction open, so earlier
        // statements vanish only if the called function rolls back. Inserts and deletes still
        // succeed, since the trigger fires on UPDATE alone.
        execute("CREATE TRIGGER refuse_sync BEFORE UPDATE ON local_session_sync BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }

    SessionIdentity identity(std::string_view title, std::optional<Uuid> meeting) const
    {
        return { m_session, meeting, std::string(title), "zoom", std::nullopt, 0, "2026-03-01T09:00:00Z" };
    }

    Uuid const m_session = Uuid::random();
    Uuid const m_meeting = Uuid::random();
};

TEST_F(SessionSyncTest, AttachingAMeetingKeepsTheRowAndClearsTheLastRegistrationError)
{
    ASSERT_TRUE(insert_new_session(database(), identity("Weekly sync", std::nullopt)).has_value());
    execute(fmt::format("UPDATE local_session_sync SET registration_last_error = 'offline' WHERE session_id = '{}'", m_session.to_string()));

    // The title differs from the stored one on purpose: if the attach wrote the whole identity,
    // the title check below would read "placeholder".
    ASSERT_TRUE(attach_meeting_to_session(database(), identity("placeholder", m_meeting)).has_value());
    EXPECT_EQ(session_field("server_meeting_id"), m_meeting.to_string());
    EXPECT_EQ(session_field("title"), "Weekly sync") << "an existing row only takes the meeting";
    EXPECT_EQ(sync_field("registration_last_error"), "NULL");
}

TEST_F(SessionSyncTest, AttachingAMeetingToASessionWithoutARowMakesItFromTheIdentity)
{
    ASSERT_TRUE(attach_meeting_to_session(database(), identity("Weekly sync", m_meeting)).has_value());
    EXPECT_EQ(session_field("server_meeting_id"), m_meeting.to_string());
    EXPECT_EQ(session_field("title"), "Weekly sync");
    EXPECT_EQ(session_field("state"), "recording");
    EXPECT_EQ(sync_field("COUNT(*)"), "1");
}

// A write that stops halfway leaves nothing of itself behind.
TEST_F(SessionSyncTest, AnAttachThatFailsHalfwayChangesNothing)
{
    ASSERT_TRUE(insert_new_session(database(), identity("Weekly sync", std::nullopt)).has_value());
    refuse_sync_changes();
    EXPECT_FALSE(attach_meeting_to_session(database(), identity("", m_meeting)).has_value());
    EXPECT_EQ(session_field("server_meeting_id"), "NULL") << "the meeting went with the failed clearing of the error";
}

TEST_F(SessionSyncTest, ARegistrationFailureIsCountedOnceWithASyncRowMadeForIt)
{
    ASSERT_TRUE(insert_new_session(database(), identity("", std::nullopt)).has_value());
    // Inserting the session also made a sync row. With it gone, the failure has nothing to count
    // on unless the call makes the row first, and the count must then be 1.
    execute(fmt::format("DELETE FROM local_session_sync WHERE session_id = '{}'", m_session.to_string()));

    ASSERT_TRUE(record_registration_failure(database(), m_session, "+30 seconds", "offline").has_value());
    EXPECT_EQ(sync_field("registration_attempt_count"), "1");
    EXPECT_EQ(sync_field("registration_last_error"), "offline");
    // SQLite evaluates the comparison and returns 1 for true, so the stored time must be in a text
    // form that sorts correctly against datetime('now').
    EXPECT_EQ(sync_field("registration_next_at > datetime('now')"), "1");

    execute(fmt::format("DELETE FROM local_session_sync WHERE session_id = '{}'", m_session.to_string()));
    // The insert of the new sync row gets past this trigger and the update that counts the failure
    // does not, which leaves a row to roll back.
    refuse_sync_changes();
    EXPECT_FALSE(record_registration_failure(database(), m_session, "+30 seconds", "offline").has_value());
    EXPECT_EQ(sync_field("COUNT(*)"), "0") << "the sync row made for the failed count went with it";
}

}
}
