// A database held by another process while a recording runs or stops: chunks are never counted,
// finalised or reported as stored unless they are, and the snapshot says when they are not.

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chunker/chunk_files.h"
#include "db/connection.h"
#include "recorder/recorder_fixture.h"
#include "recorder/snapshot.h"
#include "recorder/stop.h"

namespace mervalo::recorder {
namespace {

using namespace std::chrono_literals;

// Holds the database's write lock from a connection of its own, as another process would, for
// a while; readers go on meanwhile, as they do with a write-ahead log.
class HeldDatabase {
public:
    HeldDatabase(std::filesystem::path const& file, std::chrono::milliseconds duration)
    {
        auto connection = db::Connection::open(file);
        EXPECT_TRUE(connection.has_value());
        EXPECT_TRUE(connection->execute("BEGIN IMMEDIATE").has_value());
        m_holder = std::jthread([connection = std::move(*connection), duration]() mutable {
            std::this_thread::sleep_for(duration);
            (void)connection.execute("ROLLBACK");
        });
    }

    void wait_for_release() { m_holder.join(); }

private:
    std::jthread m_holder;
};

class BusyDatabaseTest : public test::RecorderFixture {
protected:
    std::int64_t chunk_rows(Uuid session)
    {
        return count(fmt::format("SELECT COUNT(*) FROM local_audio_chunks WHERE session_id = '{}'", session.to_string()));
    }
    bool finalized(Uuid session)
    {
        return count(fmt::format("SELECT COUNT(*) FROM local_recording_sessions WHERE id = '{}' AND state = 'finalized'",
                   session.to_string()))
            == 1;
    }
    std::uint32_t chunk_files(Uuid session) { return chunker::count_chunk_files(data.path(), session); }
};

// 4 s is within the database's busy timeout; 31 s outlasts the stop's 30-second wait for the writer.
TEST_F(BusyDatabaseTest, AStopUnderAHeldDatabaseFinalisesOnlyWhatIsStored)
{
    struct Case {
        std::string_view why;
        std::chrono::milliseconds hold;
        bool finalized;
    };
    Case const cases[] = {
        { "the writer registers its last chunks once the database is free", 4s, true },
        { "the writer is still waiting when the stop stops waiting: the session is left for recovery", 31s, false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        auto const session = start();
        ASSERT_TRUE(session.has_value());
        std::this_thread::sleep_for(1500ms);

        HeldDatabase held(data / "mervalo.sqlite", row.hold);
        auto const summary = stop_and_finalize(recorder);
        ASSERT_TRUE(summary.has_value()) << debug_string(summary.error());
        auto const rows_at_answer = chunk_rows(*session);
        EXPECT_EQ(summary->chunk_count, rows_at_answer) << "the summary describes what is stored";
        EXPECT_EQ(finalized(*session), row.finalized);
        EXPECT_EQ(summary->upload_handoff.has_value(), row.finalized);

        held.wait_for_release();
        ASSERT_TRUE(test::wait_until([&] { return chunk_rows(*session) == 2 && chunk_files(*session) == 2; }))
            << "both channels' last chunks are stored in the end";
        if (row.finalized) {
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(chunk_rows(*session), rows_at_answer) << "nothing is written after the session is finalised";
            EXPECT_EQ(chunk_files(*session), rows_at_answer);
        } else {
            EXPECT_FALSE(finalized(*session)) << "still recoverable";
        }
    }
}

TEST_F(BusyDatabaseTest, AWriterStalledBehindAHeldDatabaseShowsChunksFailing)
{
    auto const session = start();
    ASSERT_TRUE(session.has_value());
    HeldDatabase held(data / "mervalo.sqlite", 16s);
    // The first chunks close at 8 s; their registrations are refused after the busy timeout.
    ASSERT_TRUE(test::wait_until([&] { return build_recording_snapshot(recorder).chunks_failing; }, 20s));
    auto const stalled = build_recording_snapshot(recorder);
    EXPECT_TRUE(stalled.writer_alive);
    EXPECT_EQ(chunk_rows(*session), 0);
    EXPECT_GE(chunk_files(*session), 1u) << "the chunks are safe on disk meanwhile";

    held.wait_for_release();
    ASSERT_TRUE(test::wait_until([&] { return !build_recording_snapshot(recorder).chunks_failing; }, 20s));
    EXPECT_EQ(chunk_rows(*session), chunk_files(*session));
    ASSERT_TRUE(stop_and_finalize(recorder).has_value());
}

}
}
