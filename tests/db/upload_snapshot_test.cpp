/*
 * Checks the summary of one session's upload state: its counts, finalization fields and next retry
 * time, both as a struct and as JSON text. The fixture stores a session, then adds chunks whose
 * jobs are forced into chosen statuses with raw SQL, because registration always starts a job as
 * pending. The last test compares the summary with a fresh count of the rows after each kind of
 * change.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "database_fixture.h"
#include "db/sessions.h"
#include "db/upload_snapshot.h"

namespace mervalo::db::test {
namespace {

class UploadSnapshotTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        ASSERT_TRUE(insert_session_if_missing(database(),
            { m_session, Uuid::random(), "Planning", "manual", std::nullopt, 0, "2026-03-01T09:00:00Z" })
                        .has_value());
    }

    // One registered chunk per status, with its job then set to that status and due time.
    void add_jobs(std::vector<std::pair<std::string_view, std::string_view>> const& jobs)
    {
        // Registration must come first, since it creates the job that the update then finds by
        // chunk id. A failed assertion ends the helper early, leaving the later jobs out.
        for (auto const& [status, due] : jobs) {
            ChunkRecord record;
            record.id = Uuid::random();
            record.session_id = m_session;
            record.channel = "microphone";
            record.sequence = m_next_sequence++;
            record.path = "p";
            record.sha256 = "aa";
            ASSERT_TRUE(register_chunk_on_shared(database(), record).has_value());
            execute(fmt::format("UPDATE upload_queue SET status = '{}', next_attempt_at = '{}' WHERE chunk_id = '{}'", status, due,
                record.id.to_string()));
        }
    }

    UploadQueueSnapshot snapshot(Uuid session, std::uint32_t files_on_disk)
    {
        auto const built = build_upload_queue_snapshot(database(), session, files_on_disk);
        EXPECT_TRUE(built.has_value()) << built.error().text();
        // A failed build is reported above and an empty snapshot returned, so the test continues
        // to its own checks without reading a missing value.
        return built.value_or(UploadQueueSnapshot {});
    }

    Uuid const m_session = Uuid::parse("2c3d4e5f-6071-4829-a3b4-c5d6e7f80912").value();
    // Carries on across calls to add_jobs: starting again from 0 would name chunks already
    // registered, and no new jobs would be added.
    std::uint32_t m_next_sequence = 0;
};

TEST_F(UploadSnapshotTest, CountsJobsByStatusInTheJsonKeyOrder)
{
    add_jobs({ { "pending", "2026-03-01 10:00:05" }, { "pending", "2026-03-01 10:00:09" }, { "failed", "2026-03-01 10:00:02" },
        { "verified", "2026-03-01 09:00:00" }, { "verified", "2026-03-01 09:00:00" }, { "verified", "2026-03-01 09:00:00" },
        { "uploading", "2026-03-01 09:59:00" } });
    // The session state is set by raw SQL, and finalization is expected to move from "waiting" to
    // "pending" all the same. The due time is written afterwards so that the state change cannot
    // overwrite it.
    execute("UPDATE local_recording_sessions SET state = 'finalized'");
    execute("UPDATE local_session_sync SET finalization_next_at = '2026-03-01 10:01:00'");

    auto const answer = upload_queue_snapshot_json(snapshot(m_session, 9));
    // Comparing the dumped text fixes the key order too, which comparing values would not. Of 7
    // jobs, 2 pending and 1 failed give queue_pending 3, and the failed one is counted again in
    // queue_failed. The uploading job shows in the total alone, and its earlier time of 09:59:00
    // is passed over for the retry time: the failed job's 10:00:02 is the earliest among those
    // waiting.
    EXPECT_EQ(answer.dump(), R"({"session_id":"2c3d4e5f-6071-4829-a3b4-c5d6e7f80912","session_state":"finalized",)"
                             R"("has_server_meeting_id":true,"files_on_disk":9,"chunks_in_db":7,"queue_total":7,"queue_pending":3,)"
                             R"("queue_failed":1,"queue_verified":3,"queue_abandoned":0,"finalization_status":"pending",)"
                             R"("finalization_next_at":"2026-03-01 10:01:00","next_pending_retry_at":"2026-03-01 10:00:02"})");
}

TEST_F(UploadSnapshotTest, SessionWithoutRows)
{
    // An unknown session is an answer and not an error: states read "missing", counts are 0 and
    // times are null, while the caller's number of files on disk is passed through.
    auto const answer = upload_queue_snapshot_json(snapshot(Uuid::random(), 4));
    EXPECT_EQ(answer["session_state"], "missing");
    EXPECT_EQ(answer["has_server_meeting_id"], false);
    EXPECT_EQ(answer["files_on_disk"], 4);
    for (auto const* count : { "chunks_in_db", "queue_total", "queue_pending", "queue_failed", "queue_verified", "queue_abandoned" })
        EXPECT_EQ(answer[count], 0) << count;
    EXPECT_EQ(answer["finalization_status"], "missing");
    EXPECT_TRUE(answer["finalization_next_at"].is_null());
    EXPECT_TRUE(answer["next_pending_retry_at"].is_null());
}

TEST_F(UploadSnapshotTest, NothingLeftToUploadHasNoRetryTime)
{
    add_jobs({ { "verified", "2026-03-01 09:00:00" }, { "abandoned", "2026-03-01 09:00:00" } });
    auto const built = snapshot(m_session, 2);
    EXPECT_EQ(built.session_state, "recording");
    EXPECT_EQ(built.finalization_status, "waiting");
    EXPECT_EQ(built.queue_abandoned, 1u);
    // Both jobs have due times, but verified and abandoned jobs will not be sent again, so neither
    // supplies a retry time.
    EXPECT_EQ(built.next_pending_retry_at, std::nullopt);
}

// The snapshot reads counts kept as the rows change: after every kind of change they still
// agree with counting the rows.
TEST_F(UploadSnapshotTest, CountsFollowTheRowsThroughEveryChange)
{
    // Counts the rows afresh with SQL and compares them with the snapshot, so an error in keeping
    // the counts shows at the step that caused it, named by the trace text.
    auto const expect_counted = [&](std::string_view after) {
        SCOPED_TRACE(after);
        auto const built = snapshot(m_session, 0);
        auto const id = m_session.to_string();
        auto const rows = [&](std::string_view where) {
            return static_cast<std::uint32_t>(std::stoul(query(fmt::format("SELECT COUNT(*) FROM upload_queue WHERE session_id = '{}'{}", id, where))));
        };
        EXPECT_EQ(built.chunks_in_db, std::stoul(query(fmt::format("SELECT COUNT(*) FROM local_audio_chunks WHERE session_id = '{}'", id))));
        EXPECT_EQ(built.queue_total, rows(""));
        // Failed jobs wait for another attempt, so they count as pending as well as failed.
        EXPECT_EQ(built.queue_pending, rows(" AND status IN ('pending', 'failed')"));
        EXPECT_EQ(built.queue_failed, rows(" AND status = 'failed'"));
        EXPECT_EQ(built.queue_verified, rows(" AND status = 'verified'"));
        EXPECT_EQ(built.queue_abandoned, rows(" AND status = 'abandoned'"));
    };
    add_jobs({ { "pending", "2026-03-01 10:00:00" }, { "pending", "2026-03-01 10:00:00" }, { "failed", "2026-03-01 10:00:00" },
        { "verified", "2026-03-01 10:00:00" } });
    expect_counted("registering");
    execute("UPDATE upload_queue SET status = 'verified' WHERE status = 'pending'");
    // Touches each job without changing its status. Counts adjusted on any update, and not just on
    // a change of status, would drift here.
    execute("UPDATE upload_queue SET attempt_count = attempt_count + 1");
    expect_counted("status changes");
    // Sequence 0 began as pending and is verified by now. Removing its chunk takes the job along,
    // and the next statement removes a job whose chunk stays, so 3 chunks and 2 jobs remain.
    execute("DELETE FROM local_audio_chunks WHERE sequence = 0");
    execute("DELETE FROM upload_queue WHERE status = 'failed'");
    expect_counted("deleting a chunk with its job, and a job alone");

    execute("DELETE FROM local_recording_sessions");
    expect_counted("deleting the session");
    // Adds up both count tables across all sessions, since rows left at zero would look the same
    // as no rows in the snapshot.
    EXPECT_EQ(query("SELECT (SELECT COUNT(*) FROM session_chunk_counts) + (SELECT COUNT(*) FROM session_upload_counts)"), "0")
        << "a deleted session leaves no counts behind";
}

}
}
