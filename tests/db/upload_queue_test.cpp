#include <gtest/gtest.h>

#include <fmt/format.h>

#include "database_fixture.h"
#include "db/session_sync.h"
#include "db/session_writes.h"
#include "db/sessions.h"
#include "db/upload_queue.h"

namespace mervalo::db::test {
namespace {

// One upload job's status, and whether the job is still to be sent. Every question that cares
// (may the audio go, does a discard abandon it, may the meeting be finalised, is the recording
// unsent) must read the status the same way.
struct UnsentCase {
    std::string_view status;
    bool unsent;
};

constexpr UnsentCase kUnsentCases[] = {
    { "pending", true },
    { "failed", true },
    { "signing", true },
    { "uploading", true },
    { "verified", false },
    { "abandoned", false },
    // A status written by a later version: its audio is kept rather than given up.
    { "queued_elsewhere", true },
};

class UnsentUploadTest : public DatabaseTest {
protected:
    // A finalised recording that ended an hour ago with one chunk, whose job has the status.
    Uuid finished_recording(std::string_view status)
    {
        auto const session = Uuid::random();
        SessionIdentity identity { session, Uuid::random(), "", "manual", std::nullopt, 0, "2026-03-01T09:00:00Z" };
        EXPECT_TRUE(insert_new_session(database(), identity).has_value());
        execute(fmt::format("UPDATE local_recording_sessions SET state = 'finalized', ended_wall_time = datetime('now', '-1 hour') "
                            "WHERE id = '{}'",
            session.to_string()));
        ChunkRecord chunk;
        chunk.id = Uuid::random();
        chunk.session_id = session;
        chunk.channel = "microphone";
        chunk.path = "/data/chunk.opus";
        chunk.sha256 = "aa";
        EXPECT_TRUE(register_chunk_on_shared(database(), chunk).has_value());
        execute(fmt::format("UPDATE upload_queue SET status = '{}' WHERE session_id = '{}'", status, session.to_string()));
        return session;
    }
};

TEST_F(UnsentUploadTest, EveryQuestionReadsAStatusAsUnsentAlike)
{
    for (auto const& row : kUnsentCases) {
        SCOPED_TRACE(row.status);
        execute("DELETE FROM local_recording_sessions");
        auto const session = finished_recording(row.status);

        auto const facts = load_session_keep_facts(database(), session);
        ASSERT_TRUE(facts.has_value() && facts->has_value());
        EXPECT_EQ((*facts)->pending_uploads, row.unsent ? 1 : 0) << "whether the audio must stay";
        EXPECT_EQ(count_unsent_recordings(database()).value_or(-1), row.unsent ? 1 : 0) << "whether the recording is unsent";
        EXPECT_EQ(due_finalizations(database(), 10).value_or(std::vector<SessionRow> {}).size(), row.unsent ? 0u : 1u)
            << "a meeting is finalised only once nothing is left to send";

        ASSERT_TRUE(abandon_unsent_uploads_for_session(database(), session).has_value());
        EXPECT_EQ(query(fmt::format("SELECT status FROM upload_queue WHERE session_id = '{}'", session.to_string())),
            row.unsent ? "abandoned" : std::string(row.status))
            << "a discard abandons what is unsent and leaves the rest";
    }
}

}
}
