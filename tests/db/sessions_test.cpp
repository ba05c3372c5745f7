/*
 * Exercises session rows, their audio chunks and the upload jobs that go with them, from insertion
 * through ending to deletion. The fixture stores one session before each test; most tests then
 * register chunks on it and compare what the library loads with what raw SQL finds in the tables.
 * A chunk is identified by session, channel and sequence, so repeats, conflicts and missing jobs
 * are built by registering the same triple again. Raw updates and deletes set up states that the
 * library calls are not asked to produce. The last test writes from two connections at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "database_fixture.h"
#include "db/sessions.h"

namespace mervalo::db::test {
namespace {

Uuid id_of(std::string_view text)
{
    return Uuid::parse(text).value();
}

SessionIdentity identity(Uuid id, std::optional<Uuid> meeting = std::nullopt)
{
    return { id, meeting, "Weekly sync", "manual", std::nullopt, 1'000, "2026-03-01T09:00:00Z" };
}

// Each call draws a new id, so two calls with the same session, channel and sequence describe the
// same chunk under different ids, which the repeat tests rely on. Times follow the sequence:
// number 3 starts at 24,000,000,000 ns, three chunks of 8,000 ms in.
ChunkRecord chunk(Uuid session, std::string_view channel, std::uint32_t sequence, std::string_view sha256 = "aa")
{
    ChunkRecord record;
    record.id = Uuid::random();
    record.session_id = session;
    record.channel = channel;
    record.sequence = sequence;
    record.path = fmt::format("/data/recordings/{}/{}/{:06}.opus", session.to_string(), channel, sequence);
    record.start_monotonic_ns = sequence * 8'000'000'000LL;
    record.sample_count = 128'000;
    record.duration_ms = 8'000;
    record.sha256 = sha256;
    record.size_bytes = 20'000;
    return record;
}

class SessionsTest : public DatabaseTest {
protected:
    // The base set-up runs first because the insert needs its database. A failed assertion here
    // makes GoogleTest skip the test body, so tests can count on the session row being there.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        ASSERT_TRUE(insert_session_if_missing(database(), identity(m_session)).has_value());
    }

    // A fatal assertion leaves this helper and not the calling test, which carries on after a
    // failed registration and may report further mismatches.
    void expect_registered(ChunkRecord const& record)
    {
        auto const registered = register_chunk_on_shared(database(), record);
        ASSERT_TRUE(registered.has_value()) << registered.error().text();
    }

    std::string count(std::string_view table)
    {
        return query(fmt::format("SELECT COUNT(*) FROM {}", table));
    }

    Uuid const m_session = id_of("5b0c6a1e-3f1d-4b7a-9d55-0f2b8a8e1c01");
};

TEST_F(SessionsTest, SessionRowsRoundTrip)
{
    auto identity_with_everything = identity(id_of("11111111-2222-4333-8444-555555555555"), id_of("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));
    identity_with_everything.entity_id = id_of("99999999-8888-4777-8666-555555555555");
    ASSERT_TRUE(insert_session_if_missing(database(), identity_with_everything).has_value());

    auto const row = load_session_row(database(), identity_with_everything.id);
    // Two layers are tested: the outer one says the query worked, the inner one that a row was
    // found. Both must hold before the double dereference below.
    ASSERT_TRUE(row && *row);
    auto const& session = **row;
    EXPECT_EQ(session.id, identity_with_everything.id);
    EXPECT_EQ(session.server_meeting_id, identity_with_everything.server_meeting_id);
    EXPECT_EQ(session.state, "recording");
    EXPECT_EQ(session.title, "Weekly sync");
    EXPECT_EQ(session.source, "manual");
    EXPECT_EQ(session.entity_id, identity_with_everything.entity_id);
    EXPECT_EQ(session.started_monotonic_ns, 1'000);
    EXPECT_EQ(session.started_wall_time, "2026-03-01T09:00:00Z");
    EXPECT_EQ(session.ended_wall_time, std::nullopt);
    EXPECT_FALSE(session.recovered);
    // The key id is not part of the identity passed in, so it is read straight from the table.
    EXPECT_EQ(query("SELECT encryption_key_id FROM local_recording_sessions WHERE id = '11111111-2222-4333-8444-555555555555'"), "keychain-v1");

    // An unknown id is a successful load with an empty result, so callers can tell it from a
    // database failure.
    auto const missing = load_session_row(database(), Uuid::random());
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
}

TEST_F(SessionsTest, StoredIdsThatAreNotUuidsReadAsNil)
{
    // No WHERE clause is needed, as the session from SetUp is the sole row.
    execute("UPDATE local_recording_sessions SET server_meeting_id = 'not-a-uuid', recovered = 1");
    auto const row = load_session_row(database(), m_session);
    ASSERT_TRUE(row && *row);
    // Unparsable text gives the nil id and not an empty optional, so a damaged meeting id still
    // counts as present and the rest of the row stays readable.
    EXPECT_EQ((*row)->server_meeting_id, Uuid {});
    EXPECT_TRUE((*row)->recovered);
}

TEST_F(SessionsTest, InsertingAnExistingSessionChangesNothing)
{
    // The state moves away from its initial "recording" first; otherwise a second insert that
    // reset the row would go unnoticed.
    ASSERT_TRUE(set_session_state(database(), m_session, "finalized").has_value());
    auto other = identity(m_session);
    other.title = "Another title";
    ASSERT_TRUE(insert_session_if_missing(database(), other).has_value());

    auto const row = load_session_row(database(), m_session);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->state, "finalized");
    EXPECT_EQ((*row)->title, "Weekly sync");
}

TEST_F(SessionsTest, EndingASession)
{
    ASSERT_TRUE(mark_session_ended(database(), m_session, "kept_local", "2026-03-01T10:00:00Z").has_value());
    auto const row = load_session_row(database(), m_session);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->state, "kept_local");
    EXPECT_EQ((*row)->ended_wall_time, "2026-03-01T10:00:00Z");
    // A session without a row is no failure.
    EXPECT_TRUE(set_session_state(database(), Uuid::random(), "discarded").has_value());
}

TEST_F(SessionsTest, SyncRowFollowsTheSession)
{
    auto const sync = [&](std::string_view column) {
        return query(fmt::format("SELECT {} FROM local_session_sync WHERE session_id = '{}'", column, m_session.to_string()));
    };
    // Nothing in this test creates the sync row; it came with the session insert in SetUp.
    EXPECT_EQ(sync("finalization_status"), "waiting");

    // The due time is put far in the past and an error and two attempts are stored, so the checks
    // below can tell which of them ending the session rewrites. The error is cleared and the due
    // time moves to now, while the attempt count stays at 2.
    execute("UPDATE local_session_sync SET finalization_next_at = '2000-01-01 00:00:00', finalization_last_error = 'boom', "
            "finalization_attempt_count = 2");
    ASSERT_TRUE(mark_session_ended(database(), m_session, "finalized", "2026-03-01T10:00:00Z").has_value());
    EXPECT_EQ(sync("finalization_status"), "pending");
    EXPECT_EQ(sync("finalization_last_error"), "NULL");
    EXPECT_EQ(sync("finalization_attempt_count"), "2");
    // The 60 seconds of slack allow for time passing between the write and this query.
    EXPECT_EQ(sync("finalization_next_at >= datetime('now', '-60 seconds')"), "1");

    execute("UPDATE local_session_sync SET finalization_status = 'done'");
    // Writing "finalized" again over "finalized" must not reopen finished work: a status of "done"
    // may not fall back to "pending".
    ASSERT_TRUE(set_session_state(database(), m_session, "finalized").has_value());
    EXPECT_EQ(sync("finalization_status"), "done");
}

TEST_F(SessionsTest, DeletingASessionTakesItsChunksJobsAndSyncRow)
{
    expect_registered(chunk(m_session, "microphone", 0));
    expect_registered(chunk(m_session, "system", 0));
    // One raw statement removes the session row alone, so the empty tables below show that the
    // database itself removes the dependent rows, without help from library code.
    execute(fmt::format("DELETE FROM local_recording_sessions WHERE id = '{}'", m_session.to_string()));
    EXPECT_EQ(count("local_audio_chunks"), "0");
    EXPECT_EQ(count("upload_queue"), "0");
    EXPECT_EQ(count("local_session_sync"), "0");
}

TEST_F(SessionsTest, RegisteringAChunkAddsOnePendingJob)
{
    auto const record = chunk(m_session, "microphone", 0);
    expect_registered(record);

    auto const stored = load_session_chunks(database(), m_session);
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front(), record);
    // The columns are joined into one text so that status, attempts and chunk id are checked
    // together. A second job would be a second row.
    EXPECT_EQ(query("SELECT status || ' ' || attempt_count || ' ' || chunk_id FROM upload_queue"), "pending 0 " + record.id.to_string());
}

TEST_F(SessionsTest, RegisteringTheSameChunkAgainIsHarmless)
{
    auto const first = chunk(m_session, "microphone", 3);
    expect_registered(first);
    // Same session, channel, sequence and checksum, but a new id and another path. The call
    // succeeds and the first row wins, so its id and path remain.
    auto again = chunk(m_session, "microphone", 3);
    again.path = "/elsewhere/000003.opus";
    expect_registered(again);

    EXPECT_EQ(count("local_audio_chunks"), "1");
    EXPECT_EQ(count("upload_queue"), "1");
    EXPECT_EQ(query("SELECT id || ' ' || path FROM local_audio_chunks"), first.id.to_string() + " " + first.path);
    EXPECT_EQ(query("SELECT chunk_id FROM upload_queue"), first.id.to_string());
}

TEST_F(SessionsTest, RegisteringAChunkWhoseJobWentMissingAddsTheJob)
{
    auto const record = chunk(m_session, "system", 1);
    expect_registered(record);
    execute("DELETE FROM upload_queue");
    expect_registered(chunk(m_session, "system", 1));
    // The new job must name the stored chunk's id. The second record had a fresh id that was never
    // stored, and a job built from it would point at no chunk.
    EXPECT_EQ(query("SELECT chunk_id FROM upload_queue"), record.id.to_string());
}

TEST_F(SessionsTest, AnotherChecksumForARegisteredSequenceFailsAndWritesNothing)
{
    expect_registered(chunk(m_session, "microphone", 5, "aa"));
    // With the queue emptied, a job added before the conflict was noticed would show up as a count
    // of 1.
    execute("DELETE FROM upload_queue");

    // The sequence matches but the checksum does not, which means different audio for the same
    // place. It is refused, so neither the stored chunk nor the queue changes.
    auto const conflicting = register_chunk_on_shared(database(), chunk(m_session, "microphone", 5, "bb"));
    ASSERT_FALSE(conflicting.has_value());
    EXPECT_EQ(conflicting.error().kind(), ErrorKind::Database);
    EXPECT_EQ(conflicting.error().text(), "chunk sequence 5 already registered with a different checksum");
    EXPECT_EQ(count("local_audio_chunks"), "1");
    EXPECT_EQ(count("upload_queue"), "0");
    // The connection is usable again: no transaction was left open.
    expect_registered(chunk(m_session, "microphone", 6));
}

TEST_F(SessionsTest, ConstraintsRefuseDuplicates)
{
    auto const record = chunk(m_session, "microphone", 0);
    expect_registered(record);
    // Raw statements go past the library's own checks, so a refusal here comes from the table
    // constraints.
    auto const insert = [&](std::string const& sql) { return database().with([&](Connection& c) { return c.execute(sql); }); };
    // The job id 'x' is new, which leaves the repeated chunk as the reason for the refusal.
    EXPECT_FALSE(insert(fmt::format("INSERT INTO upload_queue (id, session_id, chunk_id) VALUES ('x', '{}', '{}')",
        m_session.to_string(), record.id.to_string())));
    // The id 'y' is new too; what repeats is the session, channel and sequence of the chunk
    // already stored.
    EXPECT_FALSE(insert(fmt::format("INSERT INTO local_audio_chunks (id, session_id, channel, sequence, path, start_monotonic_ns, "
                                    "sample_count, duration_ms, sha256, size_bytes) VALUES ('y', '{}', 'microphone', 0, 'p', 0, 0, 0, 'aa', 0)",
        m_session.to_string())));
}

TEST_F(SessionsTest, EnqueueMissingUploads)
{
    expect_registered(chunk(m_session, "microphone", 0));
    auto const none_missing = enqueue_missing_uploads(database(), m_session);
    ASSERT_TRUE(none_missing.has_value());
    // The result is the number of jobs added, not the number queued: one job exists and 0 is
    // returned.
    EXPECT_EQ(*none_missing, 0u);

    expect_registered(chunk(m_session, "system", 0));
    execute("DELETE FROM upload_queue");
    auto const added = enqueue_missing_uploads(database(), m_session);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(*added, 2u);
    // Counting distinct chunk ids shows that the two jobs belong to two chunks and are not both
    // for the same one.
    EXPECT_EQ(query("SELECT COUNT(DISTINCT chunk_id) FROM upload_queue WHERE status = 'pending'"), "2");
}

TEST_F(SessionsTest, NextSequenceCountsOnlyTheChannel)
{
    auto const next = [&](audio::CaptureChannel channel) { return next_sequence_in_db(database(), m_session, channel).value(); };
    EXPECT_EQ(next(audio::CaptureChannel::Microphone), 0u);
    // Registered out of order and with gaps, so the answer must be the highest sequence plus one:
    // 7 + 1 = 8. Counting rows, or adding one to the last registered, would both give 3 and reuse
    // a number later.
    for (std::uint32_t sequence : { 0u, 7u, 2u })
        expect_registered(chunk(m_session, "microphone", sequence));
    expect_registered(chunk(m_session, "system", 11));
    EXPECT_EQ(next(audio::CaptureChannel::Microphone), 8u);
    EXPECT_EQ(next(audio::CaptureChannel::System), 12u);
}

TEST_F(SessionsTest, ChunksLoadMicrophoneFirstInSequenceOrder)
{
    // Sequences 2 and 10 tell numeric order from text order, in which "10" would come before "2".
    for (auto const& [channel, sequence] : std::vector<std::pair<std::string_view, std::uint32_t>> {
             { "system", 1 }, { "microphone", 10 }, { "system", 0 }, { "microphone", 2 } })
        expect_registered(chunk(m_session, channel, sequence));
    auto const chunks = load_session_chunks(database(), m_session);
    ASSERT_TRUE(chunks.has_value());
    std::vector<std::string> order;
    for (auto const& record : *chunks)
        order.push_back(fmt::format("{} {}", record.channel, record.sequence));
    EXPECT_EQ(order, (std::vector<std::string> { "microphone 2", "microphone 10", "system 0", "system 1" }));
}

TEST_F(SessionsTest, UnreadableChunkRowFailsTheWholeLoad)
{
    expect_registered(chunk(m_session, "microphone", 0));
    // 4294967296 is 2^32, one more than a 32-bit sequence can hold. Cut down to 32 bits it would
    // become 0 and pass for a real chunk, so the load must fail and not skip or alter the row.
    execute("UPDATE local_audio_chunks SET sequence = 4294967296");
    auto const chunks = load_session_chunks(database(), m_session);
    ASSERT_FALSE(chunks.has_value());
    EXPECT_EQ(chunks.error().kind(), ErrorKind::Database);
}

TEST_F(SessionsTest, LatestSessionForAMeeting)
{
    auto const meeting = id_of("0d1e2f30-4152-4637-8899-aabbccddeeff");
    // The ids are far apart so that ordering by id would show. This one is inserted second,
    // despite its name, and is therefore expected to win the tie.
    auto const older = id_of("10000000-0000-4000-8000-000000000000");
    auto const newer = id_of("f0000000-0000-4000-8000-000000000000");
    auto const latest = [&] { return latest_session_for_meeting(database(), meeting).value(); };

    EXPECT_EQ(latest(), std::nullopt);
    // Inserted in the same second: the one created last wins, whatever the order of the ids.
    ASSERT_TRUE(insert_session_if_missing(database(), identity(newer, meeting)).has_value());
    ASSERT_TRUE(insert_session_if_missing(database(), identity(older, meeting)).has_value());
    // Gives both rows the same time, so the test does not depend on the inserts falling within one
    // second.
    execute("UPDATE local_recording_sessions SET updated_at = '2026-03-01 09:00:00'");
    EXPECT_EQ(latest(), older);

    // One second later is enough for the first inserted row to win: the update time counts before
    // the order of creation.
    execute(fmt::format("UPDATE local_recording_sessions SET updated_at = '2026-03-01 09:00:01' WHERE id = '{}'", newer.to_string()));
    EXPECT_EQ(latest(), newer);

    // This row is the most recent but its id cannot be parsed. The answer is then empty; it
    // neither fails nor falls back to the next session.
    execute(fmt::format("INSERT INTO local_recording_sessions (id, server_meeting_id, state, source, started_monotonic_ns, "
                        "started_wall_time, updated_at) VALUES ('not-a-uuid', '{}', 'recording', 'manual', 0, '', '2026-03-01 09:00:02')",
        meeting.to_string()));
    EXPECT_EQ(latest(), std::nullopt);
}

// The two sides use different channels, so their sequences never collide and a failure can come
// only from the connections getting in each other's way.
TEST_F(SessionsTest, ChunkWriterAndSharedConnectionWriteTogether)
{
    // Each registration reads before it writes; with two connections a deferred transaction
    // would fail at once when the other committed in between.
    auto chunk_connection = open_chunk_connection(database());
    ASSERT_TRUE(chunk_connection.has_value());
    constexpr std::uint32_t kChunksPerSide = 150;

    // Each thread appends to its own list, so no lock is needed. Sharing one list would be a data
    // race.
    std::vector<std::string> writer_failures;
    std::vector<std::string> shared_failures;
    {
        // The jthread joins when the enclosing block ends. That block must close before the lists
        // and tables are checked, or the writer could still be running.
        std::jthread writer([&] {
            for (std::uint32_t sequence = 0; sequence < kChunksPerSide; ++sequence) {
                if (auto const done = register_chunk_on_dedicated(**chunk_connection, chunk(m_session, "microphone", sequence)); !done)
                    writer_failures.push_back(done.error().text());
            }
        });
        for (std::uint32_t sequence = 0; sequence < kChunksPerSide; ++sequence) {
            if (auto const done = register_chunk_on_shared(database(), chunk(m_session, "system", sequence)); !done)
                shared_failures.push_back(done.error().text());
            // A second kind of write on the shared connection gives the writer more chances to
            // collide with it.
            if (auto const done = set_session_state(database(), m_session, "recording"); !done)
                shared_failures.push_back(done.error().text());
        }
    }
    EXPECT_EQ(writer_failures, std::vector<std::string> {});
    EXPECT_EQ(shared_failures, std::vector<std::string> {});
    // 150 chunks from each side make 300, each with its own job.
    EXPECT_EQ(count("local_audio_chunks"), std::to_string(2 * kChunksPerSide));
    EXPECT_EQ(count("upload_queue"), std::to_string(2 * kChunksPerSide));
}

}
}
