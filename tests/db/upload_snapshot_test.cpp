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
        return built.value_or(UploadQueueSnapshot {});
    }

    Uuid const m_session = Uuid::parse("2c3d4e5f-6071-4829-a3b4-c5d6e7f80912").value();
    std::uint32_t m_next_sequence = 0;
};

TEST_F(UploadSnapshotTest, CountsJobsByStatusInTheJsonKeyOrder)
{
    add_jobs({ { "pending", "2026-03-01 10:00:05" }, { "pending", "2026-03-01 10:00:09" }, { "failed", "2026-03-01 10:00:02" },
        { "verified", "2026-03-01 09:00:00" }, { "verified", "2026-03-01 09:00:00" }, { "verified", "2026-03-01 09:00:00" },
        { "uploading", "2026-03-01 09:59:00" } });
    execute("UPDATE local_recording_sessions SET state = 'finalized'");
    execute("UPDATE local_session_sync SET finalization_next_at = '2026-03-01 10:01:00'");

    auto const answer = upload_queue_snapshot_json(snapshot(m_session, 9));
    EXPECT_EQ(answer.dump(), R"({"session_id":"2c3d4e5f-6071-4829-a3b4-c5d6e7f80912","session_state":"finalized",)"
                             R"("has_server_meeting_id":true,"files_on_disk":9,"chunks_in_db":7,"queue_total":7,"queue_pending":3,)"
                             R"("queue_failed":1,"queue_verified":3,"queue_abandoned":0,"finalization_status":"pending",)"
                             R"("finalization_next_at":"2026-03-01 10:01:00","next_pending_retry_at":"2026-03-01 10:00:02"})");
}

TEST_F(UploadSnapshotTest, SessionWithoutRows)
{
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
    EXPECT_EQ(built.next_pending_retry_at, std::nullopt);
}

}
}
