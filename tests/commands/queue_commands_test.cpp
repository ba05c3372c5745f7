/*
 * Runs the upload, registration, finalization, discard and chunk-reading commands by name through
 * a command harness and checks their JSON replies along with the rows they leave behind. Sessions,
 * chunks and jobs are mostly written with direct SQL, so a test can place a row in a state such as
 * "signing" or "verified" without walking through the commands that lead there. Later changes go
 * through the commands, and the tests read the result back from upload_queue and
 * local_session_sync. Two helpers attach a SQLite trace to measure what a command costs the
 * database. Tables of cases reuse one harness, so they delete the sessions before each row.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <sqlite3.h>

#include "stored_chunks.h"
#include "support/command_harness.h"

namespace mervalo::commands {
namespace {

// Both ids are valid UUID text, which lets tests dereference Uuid::parse(kSession) without a
// check. Several case tables insert kSession again for each row, which works because they delete
// the previous session first.
constexpr std::string_view kSession = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view kMeeting = "22222222-2222-4222-8222-222222222222";

// GoogleTest constructs a new fixture for each test, so harness state such as the bound account or
// an injected file failure does not carry over. It does carry over between the rows of a case
// table inside one test.
class QueueCommandsTest : public ::testing::Test {
protected:
    // A session row; `meeting` may be "NULL".
    void add_session(std::string_view id, std::string_view state, std::string_view meeting = "NULL",
        std::string_view ended = "NULL", std::string_view started = "'2026-01-01T00:00:00+00:00'")
    {
        // `meeting` is plain text and gets its quotes here, with "NULL" as the marker for no
        // meeting. `ended` and `started` are pasted in as SQL expressions instead, so a literal
        // time must bring its own quotes, as the default for `started` does.
        auto const meeting_value = meeting == "NULL" ? std::string("NULL") : fmt::format("'{}'", meeting);
        m.sql(fmt::format("INSERT INTO local_recording_sessions (id, server_meeting_id, state, source, started_monotonic_ns, "
                          "started_wall_time, ended_wall_time) VALUES ('{}', {}, '{}', 'manual', 0, {}, {})",
            id, meeting_value, state, started, ended));
    }

    // A chunk with its job; returns the job id.
    std::string add_chunk(std::string_view session, std::string_view channel, int sequence, std::string_view status = "pending",
        std::string_view due = "datetime('now')", int duration_ms = 8000)
    {
        // The job id is returned because the queue commands address a job by `queueId`, not by its
        // chunk. The chunk id stays internal to this helper.
        auto const chunk = Uuid::random().to_string();
        auto const job = Uuid::random().to_string();
        // The start time is derived from the sequence at 8 s per chunk, whatever `duration_ms`
        // says. The widening to 64 bits comes before the multiplication because sequence 1 already
        // gives 8,000,000,000 ns, more than a 32-bit int holds. The hash is built from channel and
        // sequence, so tests can predict it: microphone 0 has "sha-microphone-0".
        m.sql(fmt::format("INSERT INTO local_audio_chunks (id, session_id, channel, sequence, path, start_monotonic_ns, sample_count, "
                          "duration_ms, sha256, size_bytes) VALUES ('{0}', '{1}', '{2}', {3}, '/x/{0}', {4}, 128000, {5}, 'sha-{2}-{3}', 1000)",
            chunk, session, channel, sequence, std::int64_t { sequence } * 8'000'000'000, duration_ms));
        // `due` is an SQL expression, evaluated by SQLite at the insert. Using the database's
        // clock keeps the stored time in the same format and zone as the `datetime('now')` values
        // used elsewhere in these tests.
        m.sql(fmt::format("INSERT INTO upload_queue (id, session_id, chunk_id, status, next_attempt_at) VALUES ('{}', '{}', '{}', '{}', {})",
            job, session, chunk, status, due));
        return job;
    }

    // `value` hands back a command's result, while `call` hands back the whole reply, with `ok`,
    // `error` and `message`. Tests that expect a refusal therefore use `call`.
    test::CommandHarness m;
};

// Of seven jobs, two qualify: the pending one and the failed one, both already due. The rest each
// break one condition: due five seconds from now, already being signed, verified, abandoned, or
// belonging to a session without a meeting.
TEST_F(QueueCommandsTest, PendingUploadsOffersDueJobsOfSessionsWithAMeeting)
{
    add_session(kSession, "recording", kMeeting);
    add_chunk(kSession, "microphone", 1);
    // Added after sequence 1 on purpose: the expected order 0, 1 then cannot come from insertion
    // order. It also shows that a failed job is offered again once its time has come.
    add_chunk(kSession, "microphone", 0, "failed");
    add_chunk(kSession, "system", 2, "pending", "datetime('now', '+5 seconds')");
    add_chunk(kSession, "system", 3, "signing");
    add_chunk(kSession, "system", 4, "verified");
    add_chunk(kSession, "system", 5, "abandoned");
    // This job is pending, due and at sequence 0, so the missing meeting is the one thing that
    // keeps it out of the reply.
    auto const orphan_session = Uuid::random().to_string();
    add_session(orphan_session, "recording");
    add_chunk(orphan_session, "microphone", 0);

    auto const uploads = m.value("pending_uploads");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0]["sequence"], 0);
    EXPECT_EQ(uploads[1]["sequence"], 1);
    std::vector<std::string> keys;
    // The keys are collected into a vector rather than a set, so the comparison checks the order
    // of the fields in the reply as well as their names. Renaming, adding or moving a field breaks
    // it.
    for (auto const& [key, _] : uploads[1].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "queue_id", "chunk_id", "meeting_id", "channel", "sequence", "sha256", "size_bytes",
                        "duration_ms", "start_ms", "attempt_count" }));
    EXPECT_EQ(uploads[1]["meeting_id"], kMeeting);
    // Sequence 1 was stored as starting at 8,000,000,000 ns, and the reply gives milliseconds:
    // 8,000,000,000 / 1,000,000 = 8000.
    EXPECT_EQ(uploads[1]["start_ms"], 8000);

    // A limit of 0 is a real limit and gives an empty array; it must not fall back to the default
    // as a null limit does.
    EXPECT_EQ(m.value("pending_uploads", { { "limit", 0 } }).dump(), "[]");
    EXPECT_EQ(m.value("pending_uploads", { { "limit", 1 } }).size(), 1u);
}

// Twelve jobs are inserted from sequence 11 down to 0, so a reply in insertion order would start
// at 11. An explicit null limit must act as ten, which leaves sequences 10 and 11 out.
TEST_F(QueueCommandsTest, PendingUploadsDefaultsToTenBySequence)
{
    add_session(kSession, "recording", kMeeting);
    for (int sequence = 11; sequence >= 0; --sequence)
        add_chunk(kSession, "microphone", sequence);
    auto const uploads = m.value("pending_uploads", { { "limit", nullptr } });
    ASSERT_EQ(uploads.size(), 10u);
    EXPECT_EQ(uploads[0]["sequence"], 0);
    EXPECT_EQ(uploads[9]["sequence"], 9);
}

// The jobs the uploader is offered are the first offered ones in chunk order: those that are not
// offered, wherever they stand in that order, take no place within the limit.
TEST_F(QueueCommandsTest, PendingUploadsTakesTheFirstOfferedJobsInSequenceOrder)
{
    // One row to insert through add_chunk. The letter stands in for a session id because the ids
    // are random and made anew for each case.
    struct Job {
        char session;  // 'a' and 'b' have a meeting on the service, 'n' has none
        std::string_view channel;
        int sequence;
        std::string_view status;
        std::string_view due;
    };
    constexpr std::string_view kNow = "datetime('now')";
    constexpr std::string_view kLater = "datetime('now', '+5 seconds')";
    // `sequences` is the exact expected reply, in order. Within a case the offered jobs have
    // different sequence numbers, so the number alone tells which job came back.
    struct Case {
        std::string_view name;
        std::vector<Job> jobs;
        int limit;
        std::vector<int> sequences;
    };
    // In the first case sequences 0 and 1 hold five jobs that are not offered: one due later, one
    // without a meeting, one signing, one abandoned and one verified. Sequences 2, 3 and 4 remain,
    // and a limit of 2 gives 2 and 3. A query that applied the limit before filtering would come
    // back empty here.
    std::vector<Case> const cases {
        { "jobs not offered at the lowest sequences are passed over",
            { { 'a', "microphone", 0, "pending", kLater }, { 'n', "microphone", 0, "pending", kNow },
                { 'a', "system", 0, "signing", kNow }, { 'a', "microphone", 1, "abandoned", kNow },
                { 'a', "system", 1, "verified", kNow }, { 'a', "microphone", 4, "pending", kNow },
                { 'a', "system", 3, "failed", kNow }, { 'a', "microphone", 2, "pending", kNow } },
            2, { 2, 3 } },
        { "sessions interleave by sequence",
            { { 'a', "microphone", 5, "pending", kNow }, { 'b', "microphone", 1, "pending", kNow },
                { 'a', "microphone", 3, "failed", kNow }, { 'b', "system", 2, "pending", kNow } },
            3, { 1, 2, 3 } },
        { "fewer offered jobs than the limit",
            { { 'a', "system", 7, "pending", kNow }, { 'a', "microphone", 6, "pending", kLater } },
            10, { 7 } },
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        m.sql("DELETE FROM local_recording_sessions");
        std::map<char, std::string> const sessions { { 'a', Uuid::random().to_string() }, { 'b', Uuid::random().to_string() },
            { 'n', Uuid::random().to_string() } };
        add_session(sessions.at('a'), "recording", kMeeting);
        // Session b is finalized while a is still recording, so the cases also show that a
        // session's jobs stay on offer after its recording has ended.
        add_session(sessions.at('b'), "finalized", Uuid::random().to_string());
        add_session(sessions.at('n'), "recording");
        // Jobs go in as listed, which is not always sequence order; the first case adds 4, then 3,
        // then 2.
        for (auto const& job : test_case.jobs)
            add_chunk(sessions.at(job.session), job.channel, job.sequence, job.status, job.due);

        std::vector<int> offered;
        for (auto const& upload : m.value("pending_uploads", { { "limit", test_case.limit } }))
            offered.push_back(upload["sequence"].get<int>());
        EXPECT_EQ(offered, test_case.sequences);
    }
}

// What one call of a command costs the database: the rows its statements stepped through while
// scanning a table or an index, and the sorts they made. A statement kept prepared counts across
// its uses, so each finished run takes its counts and sets them back to zero.
struct StatementWork {
    std::int64_t scanned { 0 };
    std::int64_t sorts { 0 };
};

// Callback for sqlite3_trace_v2 under SQLITE_TRACE_PROFILE, which SQLite calls when a statement
// finishes. For that event the third argument is the prepared statement and the second is the
// context pointer given at registration, here a StatementWork. The fourth, the elapsed time, is
// not used. Counts are added up because one command may run several statements.
int add_statement_work(unsigned, void* work, void* statement, void*)
{
    auto& counted = *static_cast<StatementWork*>(work);
    auto* const finished = static_cast<sqlite3_stmt*>(statement);
    // The final argument 1 resets the counter after reading it. Without the reset, a second run of
    // a cached statement would report the first run's steps again, and the comparison between
    // short and long queues would fail for no real reason.
    counted.scanned += sqlite3_stmt_status(finished, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
    counted.sorts += sqlite3_stmt_status(finished, SQLITE_STMTSTATUS_SORT, 1);
    return 0;
}

// Measures one command by switching tracing on, running it and switching tracing off. Tracing
// belongs to a connection, so what is counted is the work done on the connection of `m.state.db`.
StatementWork database_work_of(test::CommandHarness& m, std::string_view command, nlohmann::json const& args)
{
    StatementWork work;
    // A mask of 0 with a null callback turns tracing off. That must happen before the function
    // returns, because SQLite holds the address of the local `work` while tracing is on.
    auto const trace = [&](bool on) {
        m.state.db->with([&](db::Connection& connection) {
            sqlite3_trace_v2(connection.handle(), on ? SQLITE_TRACE_PROFILE : 0, on ? add_statement_work : nullptr, &work);
        });
    };
    trace(true);
    m.value(command, args);
    trace(false);
    return work;
}

// The uploader asks on every pass while a recording adds a job every few seconds: the query
// reads the first jobs in order and stops, whatever waits behind them or was uploaded before.
TEST_F(QueueCommandsTest, PendingUploadsDoesTheSameWorkWithAFiveHourQueue)
{
    // The baseline is ten jobs with a limit of 6, so even the short queue has more jobs than are
    // asked for. Both measurements can then stop at the limit, not at the end of the data.
    add_session(kSession, "recording", kMeeting);
    for (int sequence = 0; sequence < 10; ++sequence)
        add_chunk(kSession, "microphone", sequence);
    auto const short_queue = database_work_of(m, "pending_uploads", { { "limit", 6 } });

    auto const uploaded = Uuid::random().to_string();
    add_session(uploaded, "finalized", Uuid::random().to_string());
    // Adds 9000 chunks, numbers 0 to 8999, half to the live session as pending and half to a
    // finished one as verified. Two neighbouring numbers share a sequence on different channels: 0
    // and 1 both give 10, and 4498 and 4499 both give 2259. Each channel thus gets 2250 chunks of
    // 8 s, which is 18,000 s or five hours. The final `sequence >= 10` keeps the ten baseline
    // chunks from getting a second job.
    m.sql(fmt::format(R"sql(
        WITH RECURSIVE chunk(number) AS (SELECT 0 UNION ALL SELECT number + 1 FROM chunk WHERE number < 8999)
        INSERT INTO local_audio_chunks (id, session_id, channel, sequence, path, start_monotonic_ns, sample_count, duration_ms,
                                        sha256, size_bytes)
        SELECT lower(hex(randomblob(16))), CASE WHEN number < 4500 THEN '{0}' ELSE '{1}' END,
               CASE number % 2 WHEN 0 THEN 'microphone' ELSE 'system' END, 10 + (number % 4500) / 2, '/x', 0, 0, 8000, '', 0
        FROM chunk;
        INSERT INTO upload_queue (id, session_id, chunk_id, status)
        SELECT lower(hex(randomblob(16))), session_id, id, CASE session_id WHEN '{0}' THEN 'pending' ELSE 'verified' END
        FROM local_audio_chunks WHERE sequence >= 10)sql",
        kSession, uploaded));
    // The 10 baseline jobs plus 4500 new ones. This guards the measurement: if the bulk insert put
    // in fewer rows, equal costs would prove nothing.
    ASSERT_EQ(m.count("SELECT COUNT(*) FROM upload_queue WHERE status = 'pending'"), 4510);
    auto const long_queue = database_work_of(m, "pending_uploads", { { "limit", 6 } });

    // A sort would have to read all matching jobs before giving the first, so the order must come
    // from an index. The equal scan count then shows that neither the 4500 extra pending jobs nor
    // the 4500 verified ones are stepped through.
    EXPECT_EQ(long_queue.sorts, 0);
    EXPECT_EQ(long_queue.scanned, short_queue.scanned);
}

// Follows one job through two failures, checking the stored text, the attempt count and the next
// due time. The second failure carries no error, and must replace the earlier text with the
// fallback "upload_failed".
TEST_F(QueueCommandsTest, AFailedUploadWaitsItsRetryDelayAndKeepsItsText)
{
    add_session(kSession, "recording", kMeeting);
    auto const job = add_chunk(kSession, "microphone", 0);
    // Padding an empty string to width 250 gives 250 copies of the fill letter. The letter takes
    // two bytes in UTF-8, so the expected 200 letters are 400 bytes: the cut counts characters,
    // and a cut by bytes would keep just 100.
    std::string const long_error = fmt::format("{:ש>250}", "");

    m.value("mark_upload_result", { { "queueId", job }, { "success", false }, { "attempt", 0 }, { "error", long_error } });
    auto const where = fmt::format(" FROM upload_queue WHERE id = '{}'", job);
    EXPECT_EQ(m.text("SELECT status" + where), "failed");
    EXPECT_EQ(m.count("SELECT attempt_count" + where), 1);
    EXPECT_EQ(m.text("SELECT last_error" + where), fmt::format("{:ש>200}", ""));
    // Both times are turned into whole seconds by SQLite, so the difference is an integer and can
    // be 0. A range is checked, not one value, since the clock moves between the command and this
    // query.
    auto const delay = m.count("SELECT CAST(strftime('%s', next_attempt_at) - strftime('%s', 'now') AS INTEGER)" + where);
    EXPECT_GE(delay, 0);
    EXPECT_LE(delay, 2);

    m.value("mark_upload_result", { { "queueId", job }, { "success", false }, { "attempt", 1 } });
    EXPECT_EQ(m.text("SELECT last_error" + where), "upload_failed");
    EXPECT_EQ(m.count("SELECT attempt_count" + where), 2);
}

// Walks one job from pending to abandoned, failed and verified. An abandoned job still accepts a
// late upload result, but once it is verified neither an abandon nor a failure may move it, so a
// chunk that has arrived is not queued again.
TEST_F(QueueCommandsTest, VerifiedIsFinalAndAbandonedCanFailAgain)
{
    add_session(kSession, "recording", kMeeting);
    auto const job = add_chunk(kSession, "microphone", 0);
    auto const status = fmt::format("SELECT status FROM upload_queue WHERE id = '{}'", job);

    m.value("abandon_upload", { { "queueId", job } });
    EXPECT_EQ(m.text(status), "abandoned");
    m.value("mark_upload_result", { { "queueId", job }, { "success", false }, { "attempt", 0 } });
    EXPECT_EQ(m.text(status), "failed");
    m.value("mark_upload_result", { { "queueId", job }, { "success", true }, { "attempt", 0 } });
    EXPECT_EQ(m.text(status), "verified");
    m.value("abandon_upload", { { "queueId", job } });
    m.value("mark_upload_result", { { "queueId", job }, { "success", false }, { "attempt", 0 } });
    EXPECT_EQ(m.text(status), "verified");
    // A result for a job id that is not in the queue. It goes through `value` rather than `call`,
    // and no error code is expected.
    m.value("mark_upload_result", { { "queueId", Uuid::random().to_string() }, { "success", true }, { "attempt", 0 } });
}

// Each row sets up one session with one job and expects a count of 0 or 1. A session counts once
// it has ended long enough ago and still has something that can be sent: an unfinished job or an
// outstanding registration.
TEST_F(QueueCommandsTest, UnsentRecordingsCountsFromTwoMinutesAfterTheEnd)
{
    // The end time and both errors are SQL text, so a string needs its own quotes inside the C++
    // literal while NULL stands bare. `meeting` and the statuses are plain and are quoted on
    // insertion.
    struct Case {
        std::string_view why;
        std::string_view state;
        std::string_view meeting;
        std::string_view ended;
        std::string_view job_status;
        std::string_view job_error;
        std::string_view registration_error;
        std::int64_t counted;
    };
    // The boundary rows sit two seconds either side of 120. The 118 s row therefore tolerates a
    // short delay between insert and query, and the 122 s row just grows older. The rows without a
    // meeting use a verified job, so the registration alone decides them: "not_found" ends the
    // matter, while "offline" leaves it open.
    Case const cases[] = {
        { "118 s after its end: not yet", "finalized", kMeeting, "datetime('now', '-118 seconds')", "pending", "NULL", "NULL", 0 },
        { "122 s after its end: counted", "finalized", kMeeting, "datetime('now', '-122 seconds')", "pending", "NULL", "NULL", 1 },
        { "no end time never counts", "finalized", kMeeting, "NULL", "pending", "NULL", "NULL", 0 },
        { "still recording never counts", "recording", kMeeting, "datetime('now', '-1 hour')", "pending", "NULL", "NULL", 0 },
        { "every job delivered", "finalized", kMeeting, "datetime('now', '-1 hour')", "verified", "NULL", "NULL", 0 },
        { "a job in flight counts", "finalizing", kMeeting, "datetime('now', '-1 hour')", "uploading", "NULL", "NULL", 1 },
        { "a job that failed for good", "finalized", kMeeting, "datetime('now', '-1 hour')", "failed", "'read_only_account'", "NULL", 0 },
        { "no meeting yet", "finalized", "NULL", "datetime('now', '-1 hour')", "verified", "NULL", "NULL", 1 },
        { "no meeting, registration refused for good", "finalized", "NULL", "datetime('now', '-1 hour')", "verified", "NULL", "'not_found'", 0 },
        { "no meeting, registration failed for now", "finalized", "NULL", "datetime('now', '-1 hour')", "verified", "NULL", "'offline'", 1 },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        m.sql("DELETE FROM local_recording_sessions");
        add_session(kSession, row.state, row.meeting, row.ended);
        auto const job = add_chunk(kSession, "microphone", 0, row.job_status);
        // The error columns are set by updates because the insert helpers leave them alone. Both
        // updates must follow add_session and add_chunk, or they would match no row.
        m.sql(fmt::format("UPDATE upload_queue SET last_error = {} WHERE id = '{}'", row.job_error, job));
        m.sql(fmt::format("UPDATE local_session_sync SET registration_last_error = {} WHERE session_id = '{}'", row.registration_error, kSession));
        EXPECT_EQ(m.value("unsent_recordings"), row.counted);
    }
}

// One account's recordings must never be sent under another's, and an account switch must lose
// nothing: each queue offers the work of the bound account only, and the rest waits for its own.
TEST_F(QueueCommandsTest, TheQueuesOfferOnlyTheWorkOfTheBoundAccount)
{
    constexpr std::string_view kAlice = "aaaaaaaa-0000-4000-8000-000000000001";
    constexpr std::string_view kBob = "bbbbbbbb-0000-4000-8000-000000000002";
    // Signing out is a bind with a JSON null, so an empty optional is turned into an explicit null
    // instead of leaving the argument out.
    auto const bind = [&](std::optional<std::string_view> user) {
        m.value("bind_queue_account", { { "userId", user ? nlohmann::json(*user) : nlohmann::json(nullptr) } });
    };
    // Every kind of queued work, made while `user` was bound: a registered recording with a chunk
    // to send, one without a meeting yet, one ready to finalise and a pending discard.
    std::map<std::string, std::string> owner_of;
    // Makes exactly one row for each of the four queues. The unregistered session is also the one
    // that unsent_recordings counts, as it ended an hour ago and has no meeting; the other two
    // have no end time.
    auto const make_work = [&](std::string_view user) {
        auto const registered = Uuid::random().to_string();
        auto const meeting = Uuid::random().to_string();
        add_session(registered, "recording", meeting);
        add_chunk(registered, "microphone", 0);
        auto const unregistered = Uuid::random().to_string();
        add_session(unregistered, "finalized", "NULL", "datetime('now', '-1 hour')");
        auto const finished = Uuid::random().to_string();
        auto const finished_meeting = Uuid::random().to_string();
        add_session(finished, "recording", finished_meeting);
        // The chunk is already verified, so this session is ready to finalise and adds nothing to
        // the upload queue. That keeps the row total at four per call.
        add_chunk(finished, "microphone", 0, "verified");
        m.sql(fmt::format("UPDATE local_recording_sessions SET state = 'finalized' WHERE id = '{}'", finished));
        auto const discarded = Uuid::random().to_string();
        m.value("upsert_discard_tombstone", { { "meetingId", discarded }, { "idempotencyKey", "discard:" + discarded } });
        // The ids stored are those the queues report: a session id for the unregistered recording,
        // meeting ids for the rest.
        for (auto const& id : { meeting, unregistered, finished_meeting, discarded })
            owner_of[id] = user;
    };
    // The owners of everything the four queues offer, and the unsent count.
    auto const offered = [&] {
        // Looking up with `at` throws on an id that make_work did not record, so an unexpected row
        // fails the test instead of being skipped.
        std::set<std::string> owners;
        for (auto const& upload : m.value("pending_uploads"))
            owners.insert(owner_of.at(upload["meeting_id"]));
        for (auto const& registration : m.value("pending_meeting_registrations"))
            owners.insert(owner_of.at(registration["session"]["id"]));
        for (auto const& finalization : m.value("pending_finalizations"))
            owners.insert(owner_of.at(finalization["meeting_id"]));
        for (auto const& tombstone : m.value("pending_discard_tombstones"))
            owners.insert(owner_of.at(tombstone["meeting_id"]));
        return owners;
    };
    // The set of owners hides how many rows were offered: one row left in one queue would be
    // enough to show its owner. This total reveals a queue that lost some of them.
    auto const offered_rows = [&] {
        return m.value("pending_uploads").size() + m.value("pending_meeting_registrations").size()
            + m.value("pending_finalizations").size() + m.value("pending_discard_tombstones").size();
    };

    make_work("made before any account was bound");
    bind(kAlice);
    EXPECT_EQ(offered(), std::set<std::string> { "made before any account was bound" }) << "the first account takes unowned work";
    make_work("alice");
    bind(kBob);
    // Bob is the second account to bind, and the unowned work already went to Alice, so he is
    // offered nothing until he has work of his own.
    EXPECT_EQ(offered(), std::set<std::string> {});
    EXPECT_EQ(m.value("unsent_recordings"), 0);
    make_work("bob");
    EXPECT_EQ(offered(), std::set<std::string> { "bob" });
    EXPECT_EQ(m.value("unsent_recordings"), 1);

    bind(std::nullopt);
    make_work("made while signed out");
    EXPECT_EQ(offered(), std::set<std::string> { "made while signed out" });
    // Work made while signed out goes to the next account that binds, here Alice. Bob's rows stay
    // his, since they were made while he was bound.
    bind(kAlice);
    EXPECT_EQ(offered(), (std::set<std::string> { "made before any account was bound", "alice", "made while signed out" }));
    // Three batches now belong to Alice, and each has one row in each of four queues: 3 x 4 = 12.
    EXPECT_EQ(offered_rows(), 12u) << "all of Alice's work waited for her";
    bind(kBob);
    EXPECT_EQ(offered(), std::set<std::string> { "bob" });

    // The bad id is refused while the arguments are read. Such a reply has a `message` at the top
    // level, unlike a command's own failure, which the other tests find under `error.code`.
    EXPECT_EQ(m.call("bind_queue_account", { { "userId", "not-an-account" } })["message"],
        "invalid args `userId` for command `bind_queue_account`: invalid UUID: \"not-an-account\"");
}

// Four sessions are added and two are offered: one kept local and one that already has a meeting
// are left out. The session being prepared then drops out as well, so the uploader does not
// register it while the start is under way.
TEST_F(QueueCommandsTest, RegistrationsLeaveOutTheSessionAStartIsPreparing)
{
    auto const other = Uuid::random().to_string();
    // Inserted first but started one second later than `other`, and expected second, so insertion
    // order cannot explain the reply.
    add_session(kSession, "recording", "NULL", "NULL", "'2026-01-01T00:00:01+00:00'");
    add_session(other, "finalized", "NULL", "NULL", "'2026-01-01T00:00:00+00:00'");
    add_session(Uuid::random().to_string(), "kept_local");
    add_session(Uuid::random().to_string(), "finalized", kMeeting);

    auto registrations = m.value("pending_meeting_registrations");
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[0]["session"]["id"], other);
    EXPECT_EQ(registrations[0]["attempt_count"], 0);
    EXPECT_EQ(registrations[1]["session"]["id"], kSession);

    // The recorder state and the live session are both set before asking again. The state change
    // can be refused, so its result is asserted; otherwise a refusal would show up as a puzzling
    // count further down.
    ASSERT_TRUE(m.state.recorder->set_state(recorder::RecorderState::Preparing).has_value());
    m.state.recorder->mark_live_session(*Uuid::parse(kSession));
    registrations = m.value("pending_meeting_registrations");
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0]["session"]["id"], other);
}

// A high attempt number must still give a delay of no more than 300 s. The stored count becomes 1
// although 8 was passed in, so it counts the retries recorded and does not copy the argument.
TEST_F(QueueCommandsTest, ARegistrationRetryPushesTheSessionBack)
{
    add_session(kSession, "finalized");
    m.value("mark_registration_retry", { { "sessionId", kSession }, { "attempt", 8 }, { "error", nullptr } });
    auto const where = fmt::format(" FROM local_session_sync WHERE session_id = '{}'", kSession);
    EXPECT_EQ(m.text("SELECT registration_last_error" + where), "registration_failed");
    EXPECT_EQ(m.count("SELECT registration_attempt_count" + where), 1);
    auto const delay = m.count("SELECT CAST(strftime('%s', registration_next_at) - strftime('%s', 'now') AS INTEGER)" + where);
    EXPECT_GE(delay, 0);
    EXPECT_LE(delay, 300);

    // An empty error is kept as given; the fallback text "registration_failed" is for a null one.
    m.value("mark_registration_retry", { { "sessionId", kSession }, { "attempt", 0 }, { "error", "" } });
    EXPECT_EQ(m.text("SELECT registration_last_error" + where), "");

    auto const unknown = m.call("mark_registration_retry", { { "sessionId", Uuid::random().to_string() }, { "attempt", 0 } });
    EXPECT_EQ(unknown["error"]["code"], "database_failure");
}

// One undelivered job is enough to hold back the whole session. Abandoning that job releases it,
// and its chunk then counts neither in the list of expected chunks nor in the duration.
TEST_F(QueueCommandsTest, FinalizationWaitsForEveryJobAndLeavesOutAbandonedChunks)
{
    add_session(kSession, "recording", kMeeting);
    std::vector<std::string> microphone_jobs;
    for (int sequence = 0; sequence < 10; ++sequence)
        microphone_jobs.push_back(add_chunk(kSession, "microphone", sequence, "verified"));
    for (int sequence = 0; sequence < 9; ++sequence)
        add_chunk(kSession, "system", sequence, "verified");
    m.sql(fmt::format("UPDATE local_recording_sessions SET state = 'finalized', ended_wall_time = '2026-01-01T01:00:00+00:00' WHERE id = '{}'", kSession));
    // The other 18 jobs are verified, so this failed one is the sole reason for the empty reply
    // below.
    m.sql(fmt::format("UPDATE upload_queue SET status = 'failed' WHERE id = '{}'", microphone_jobs[3]));
    EXPECT_EQ(m.value("pending_finalizations").dump(), "[]");

    m.value("abandon_upload", { { "queueId", microphone_jobs[3] } });
    auto const finalizations = m.value("pending_finalizations");
    ASSERT_EQ(finalizations.size(), 1u);
    auto const& finalization = finalizations[0];
    EXPECT_EQ(finalization["session_id"], kSession);
    EXPECT_EQ(finalization["meeting_id"], kMeeting);
    EXPECT_EQ(finalization["ended_at"], "2026-01-01T01:00:00+00:00");
    // Without the abandoned chunk the microphone has 9 chunks of 8 s, or 72 s, the same as the
    // system channel. Counting it would give 80. The list likewise holds 9 + 9 = 18 chunks.
    EXPECT_EQ(finalization["duration_seconds"], 72);
    EXPECT_EQ(finalization["recovered"], false);
    EXPECT_EQ(finalization["attempt_count"], 0);
    EXPECT_EQ(finalization["expected_chunks"].size(), 18u);
    EXPECT_EQ(finalization["expected_chunks"][0].dump(), R"({"channel":"microphone","sequence":0,"sha256":"sha-microphone-0"})");

    // A failure without an error text stores "finalize_failed". The later success must clear that
    // text as well as set the status to done, after which the session is no longer offered.
    m.value("mark_finalization_result", { { "sessionId", kSession }, { "success", false }, { "attempt", 0 } });
    auto const where = fmt::format(" FROM local_session_sync WHERE session_id = '{}'", kSession);
    EXPECT_EQ(m.text("SELECT finalization_status" + where), "failed");
    EXPECT_EQ(m.text("SELECT finalization_last_error" + where), "finalize_failed");
    m.value("mark_finalization_result", { { "sessionId", kSession }, { "success", true }, { "attempt", 1 } });
    EXPECT_EQ(m.text("SELECT finalization_status" + where), "done");
    EXPECT_EQ(m.text("SELECT finalization_last_error" + where), "NULL");
    EXPECT_EQ(m.value("pending_finalizations").dump(), "[]");
}

// Durations are added up per channel, the larger sum wins, and a part of a second counts as a
// whole one: 1001 ms gives 2. A session with no chunks is still offered, with 0.
TEST_F(QueueCommandsTest, FinalizationDurationRoundsTheLongerChannelUp)
{
    struct Case {
        std::vector<int> microphone_ms;
        std::vector<int> system_ms;
        int seconds;
    };
    // In the last row the channels sum to 8 s and 16 s, so the answer is 16. Adding the channels
    // together would give 24, and so would taking the end of the last chunk, which starts at 16 s
    // and lasts 8.
    Case const cases[] = {
        { {}, {}, 0 },
        { { 1 }, {}, 1 },
        { { 1000 }, {}, 1 },
        { { 1001 }, {}, 2 },
        { { 8000 }, { 8000, 8000 }, 16 },
    };
    for (auto const& row : cases) {
        // The rows reuse kSession, so this must take the old chunks along with the session. If the
        // 1 ms chunk of the second row stayed, the third would sum to 1001 ms and give 2 instead
        // of 1.
        m.sql("DELETE FROM local_recording_sessions");
        add_session(kSession, "recording", kMeeting);
        int sequence = 0;
        for (int ms : row.microphone_ms)
            add_chunk(kSession, "microphone", sequence++, "verified", "datetime('now')", ms);
        for (int ms : row.system_ms)
            add_chunk(kSession, "system", sequence++, "verified", "datetime('now')", ms);
        m.sql(fmt::format("UPDATE local_recording_sessions SET state = 'finalized' WHERE id = '{}'", kSession));
        auto const finalizations = m.value("pending_finalizations");
        ASSERT_EQ(finalizations.size(), 1u);
        EXPECT_EQ(finalizations[0]["duration_seconds"], row.seconds);
    }
}

TEST_F(QueueCommandsTest, ReadChunkAnswersThePlainBytesInBase64)
{
    add_session(kSession, "recording", kMeeting);
    auto const session = *Uuid::parse(kSession);
    struct Case {
        std::string_view plaintext;
        std::string_view encoded;
    };
    // A whole last group needs no padding; a single byte left over takes two "=".
    Case const cases[] = { { "Ogg", "T2dn" }, { "OggS", "T2dnUw==" } };
    std::uint32_t sequence = 0;
    for (auto const& row : cases) {
        // Both chunks go into the same session, so each gets its own sequence number.
        auto const chunk = test::store_chunk(m, session, { .sequence = sequence++, .plaintext = test::Bytes(row.plaintext.begin(), row.plaintext.end()) });
        EXPECT_EQ(m.value("read_chunk", { { "chunkId", chunk.id.to_string() } }), row.encoded);
    }
}

// Covers a chunk that has no row, one whose file is gone, one sealed with a different key, a read
// that fails and an id that is not a UUID. A missing row and a missing file give the same code, so
// a caller cannot tell them apart by it.
TEST_F(QueueCommandsTest, ReadChunkFailures)
{
    add_session(kSession, "recording", kMeeting);
    auto const session = *Uuid::parse(kSession);
    crypto::AudioKey other_key;
    other_key.bytes.fill(0x42);
    auto const good = test::store_chunk(m, session, { .sequence = 0 });
    auto const missing = test::store_chunk(m, session, { .sequence = 1 });
    // The file is removed after storing, so the row stays and still points to a path where nothing
    // exists.
    std::filesystem::remove(missing.path);
    auto const foreign = test::store_chunk(m, session, { .sequence = 2, .sealed_with = other_key });

    struct Case {
        std::string_view why;
        std::string chunk_id;
        std::string_view code;
    };
    Case const cases[] = {
        { "no row", Uuid::random().to_string(), "not_found" },
        { "no file", missing.id.to_string(), "not_found" },
        { "sealed with another key", foreign.id.to_string(), "encryption_failure" },
    };
    for (auto const& row : cases) {
        auto const reply = m.call("read_chunk", { { "chunkId", row.chunk_id } });
        EXPECT_EQ(reply["ok"], false) << row.why;
        EXPECT_EQ(reply["error"]["code"], row.code) << row.why;
    }

    // Set after the table because a failing read would disturb the rows that expect other codes.
    // The chunk used here is intact, so "storage_failure" can come from the injected error alone.
    m.file_system.fail(test::FakeFileSystem::Operation::Read, std::errc::permission_denied);
    EXPECT_EQ(m.call("read_chunk", { { "chunkId", good.id.to_string() } })["error"]["code"], "storage_failure");
    EXPECT_EQ(m.call("read_chunk", { { "chunkId", "chunk-7" } })["message"],
        "invalid args `chunkId` for command `read_chunk`: invalid UUID: \"chunk-7\"");
}

}
}
