/*
 * Checks what becomes of sessions that an earlier run left unfinished: how they are listed,
 * recovered, discarded, kept locally or nudged back into processing. The tests build the damage
 * themselves, with session rows and sealed chunk files, then run the commands and compare replies,
 * rows and files. Listing comes first on the main path: it adopts files without a row and judges
 * the chunks. Recovery then drops the rows of chunks that failed and finalizes the session.
 * Recovery and discard leave files they cannot verify on disk, and both are refused for the
 * session the recorder holds as live.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "chunker/chunk_files.h"
#include "stored_chunks.h"
#include "support/audio_feeder.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"
#include "util/time_text.h"

namespace mervalo::commands {
namespace {

using audio::CaptureChannel;
using test::ChunkSpec;

// Fixed ids, so that the rows, the folder names and the expected replies of a test all meet on the
// same session and meeting.
constexpr std::string_view kSession = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view kMeeting = "22222222-2222-4222-8222-222222222222";

// ordered_json keeps its keys in insertion order, so comparing this list checks the order in which
// a reply writes its fields as well as their names.
std::vector<std::string> keys_of(nlohmann::ordered_json const& object)
{
    std::vector<std::string> keys;
    for (auto const& [key, _] : object.items())
        keys.push_back(key);
    return keys;
}

// The helpers default to kSession and take another id where a test has two sessions. Column names
// are pasted into the SQL as they are, so they must be real columns of the table the helper reads.
class RecoveryCommandsTest : public ::testing::Test {
protected:
    Uuid session() const { return *Uuid::parse(kSession); }

    std::string session_text(std::string_view column, std::string_view id = kSession)
    {
        return m.text(fmt::format("SELECT {} FROM local_recording_sessions WHERE id = '{}'", column, id));
    }
    // The sync row is kept apart from the session row: the session's state and its
    // finalization_status change independently, and tests check both. An SQL null comes back as
    // the text NULL.
    std::string sync_text(std::string_view column, std::string_view id = kSession)
    {
        return m.text(fmt::format("SELECT {} FROM local_session_sync WHERE session_id = '{}'", column, id));
    }
    bool recovered(std::string_view id = kSession)
    {
        return m.count(fmt::format("SELECT recovered FROM local_recording_sessions WHERE id = '{}'", id)) == 1;
    }
    std::int64_t chunk_rows(std::string_view id = kSession)
    {
        return m.count(fmt::format("SELECT COUNT(*) FROM local_audio_chunks WHERE session_id = '{}'", id));
    }

    // This runs the real listing command, side effects included: it deletes thrown-away rows and
    // adopts files that have no row. Call it only where a test can bear that.
    std::vector<std::string> listed_ids()
    {
        std::vector<std::string> ids;
        for (auto const& listed : m.value("find_recoverable_sessions"))
            ids.push_back(listed["session"]["id"]);
        return ids;
    }

    test::CommandHarness m;
    // Differs from the key the harness opens chunks with, so a chunk sealed with it is present and
    // undamaged but does not open.
    crypto::AudioKey const other_key = [] {
        crypto::AudioKey key;
        key.bytes.fill(0x42);
        return key;
    }();
};

// One interrupted session with every kind of damage the disk can show, listed and then recovered.
TEST_F(RecoveryCommandsTest, ListingAndRecoveryJudgeEveryChunkFile)
{
    test::add_session_row(m, kSession, "recording", "2026-01-01T00:00:00+00:00", kMeeting);
    // Seven chunks in all: microphone 0 to 4 and system 0 and 1. Microphone 0, 1 and 4 and system
    // 0 are good; microphone 2 is missing, microphone 3 is altered and system 1 has another key.
    // That makes 4 valid and 3 corrupt.
    auto const kept = test::store_chunk(m, session(), { .sequence = 0, .duration_ms = 8000 });
    test::store_chunk(m, session(), { .sequence = 1, .duration_ms = 5999 });
    auto const missing = test::store_chunk(m, session(), { .sequence = 2 });
    // Removing the file after store_chunk leaves its row and upload job behind, which is what
    // makes the chunk missing and not merely absent.
    std::filesystem::remove(missing.path);
    auto const flipped = test::store_chunk(m, session(), { .sequence = 3 });
    test::flip_byte(flipped.path);
    auto const system = test::store_chunk(m, session(), { .channel = CaptureChannel::System, .sequence = 0 });
    auto const foreign = test::store_chunk(m, session(), { .channel = CaptureChannel::System, .sequence = 1, .sealed_with = other_key });
    // Written just before the process ended: a file with no row.
    auto const orphan = test::write_chunk_file(m, session(), { .sequence = 4 });

    auto const listing = m.value("find_recoverable_sessions");
    ASSERT_EQ(listing.size(), 1u);
    auto const& listed = listing[0];
    EXPECT_EQ(keys_of(listed), (std::vector<std::string> { "session", "chunks", "valid_chunks", "corrupt_chunks", "duration_seconds", "channels",
                                   "key_mismatch" }));
    // One chunk with a foreign key is not a key mismatch as long as others open; the flag is for a
    // session in which nothing opens.
    EXPECT_EQ(listed["key_mismatch"], false);
    EXPECT_EQ(listed["session"]["id"], kSession);
    EXPECT_EQ(listed["session"]["server_meeting_id"], kMeeting);
    ASSERT_EQ(listed["chunks"].size(), 7u) << "the orphan is adopted and listed";
    // Index 4 because the five microphone chunks come first, in order of sequence; the two system
    // chunks follow at 5 and 6.
    EXPECT_EQ(listed["chunks"][4]["path"], orphan.path);
    EXPECT_EQ(keys_of(listed["chunks"][0]), (std::vector<std::string> { "id", "session_id", "channel", "sequence", "path",
                                                "start_monotonic_ns", "sample_count", "duration_ms", "sha256", "size_bytes", "state" }));
    EXPECT_EQ(listed["chunks"][0]["id"], kept.id.to_string());
    EXPECT_EQ(listed["chunks"][0]["sha256"], kept.sha256);
    EXPECT_EQ(listed["chunks"][0]["state"], "closed");
    EXPECT_EQ(listed["chunks"][5]["id"], system.id.to_string()) << "microphone first, then by sequence";
    EXPECT_EQ(listed["valid_chunks"], 4);
    EXPECT_EQ(listed["corrupt_chunks"], 3);
    // The sum is 21999 ms, and the started second is dropped, not rounded up. The valid system
    // chunk covers the same stretch of time and adds nothing.
    EXPECT_EQ(listed["duration_seconds"], 21) << "8000 + 5999 + 8000 ms of microphone";
    EXPECT_EQ(listed["channels"], nlohmann::json({ "microphone", "system" }));
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM upload_queue"), 7) << "the adopted chunk gets its upload job";

    // The answer is the number of rows dropped, so 7 - 3 = 4 rows and 4 upload jobs remain.
    EXPECT_EQ(m.value("recover_session", { { "sessionId", kSession } }), 3);
    EXPECT_EQ(chunk_rows(), 4);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM upload_queue"), 4) << "the dropped chunks' jobs go with them";
    for (auto const& dropped : { missing, flipped, foreign })
        EXPECT_EQ(m.count(fmt::format("SELECT COUNT(*) FROM local_audio_chunks WHERE id = '{}'", dropped.id.to_string())), 0);
    // The missing chunk is left out of this list because the test itself deleted its file.
    for (auto const& file : { kept, flipped, foreign })
        EXPECT_TRUE(std::filesystem::exists(file.path)) << "a chunk that fails the check is no proof of damage: " << file.path;
    EXPECT_EQ(session_text("state"), "finalized");
    EXPECT_TRUE(recovered());
    EXPECT_EQ(session_text("ended_wall_time"), rfc3339_utc(m.clock.wall_now()));
    EXPECT_EQ(sync_text("finalization_status"), "pending") << "the meeting's finalisation is scheduled";
    EXPECT_EQ(m.value("find_recoverable_sessions").dump(), "[]") << "a recovered session is not listed again";
}

// Two sealed chunks of one interrupted session, and what the disk or the key can do to them.
// Recovery deletes no file it could not verify, reads none outside the data folder, and refuses
// a session none of whose files opens rather than dropping its audio.
TEST_F(RecoveryCommandsTest, RecoveryNeverDeletesWhatItCannotVerify)
{
    // A third key, distinct from both the harness's and other_key, for a chunk sealed under a key
    // that was later replaced.
    crypto::AudioKey const later_key = [] {
        crypto::AudioKey key;
        key.bytes.fill(0x24);
        return key;
    }();
    test::TempDir other_folder;
    // WrongKey seals both chunks with a foreign key, StaleMarker only the first. RowOutside
    // changes the path stored in the first row. Swapped and Truncated alter the files after their
    // rows are registered.
    enum class Damage { None, WrongKey, StaleMarker, RowOutside, Swapped, Truncated };
    struct Case {
        std::string_view why;
        Damage damage;
        // The answer: the dropped count, or the refusal's code.
        nlohmann::json answer;
        // Counts chunk rows and upload jobs alike, as the two must stay in step whether a chunk is
        // dropped or kept.
        std::int64_t rows_left;
        bool key_mismatch;
        std::string_view state_after;
    };
    // Refusal and dropping part ways here. With WrongKey no file opens, so recovery refuses and
    // both rows stay. With Swapped both files open but neither matches its row, so both rows are
    // dropped and the session is still finalized. One chunk that opens is enough to avoid the
    // refusal: StaleMarker loses 1 of 2.
    Case const cases[] = {
        { "intact", Damage::None, 0, 2, false, "finalized" },
        { "a data folder restored beside another key: nothing opens", Damage::WrongKey, "encryption_failure", 2, true, "recording" },
        { "a stale key marker: the key changed after the first chunk", Damage::StaleMarker, 1, 1, false, "finalized" },
        { "a row pointing into another data folder reads this folder's file", Damage::RowOutside, 0, 2, false, "finalized" },
        { "swapped files open but are not their rows' chunks", Damage::Swapped, 2, 0, false, "finalized" },
        { "a truncated file", Damage::Truncated, 1, 1, false, "finalized" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        // The upload queue is counted below without a session filter, so deleting the session must
        // also take the previous round's chunks and jobs with it.
        m.sql("DELETE FROM local_recording_sessions");
        std::filesystem::remove_all(chunker::session_dir(m.data.path(), session()));
        test::add_session_row(m, kSession, "recording", "2026-01-01T00:00:00+00:00", kMeeting);
        // Left empty, a key means that the chunk is sealed with the harness's own.
        std::optional<crypto::AudioKey> first_key;
        std::optional<crypto::AudioKey> second_key;
        if (row.damage == Damage::WrongKey)
            first_key = second_key = other_key;
        if (row.damage == Damage::StaleMarker)
            first_key = later_key;
        // The two plaintexts differ in their last byte, so swapped files can be told apart by
        // content although both open. Writing is separate from registering, which lets the path be
        // changed before the row exists.
        auto first = test::write_chunk_file(m, session(), { .sequence = 0, .plaintext = { 'O', 'g', 'g', 'S', 0 }, .sealed_with = first_key });
        auto const second = test::write_chunk_file(m, session(), { .sequence = 1, .plaintext = { 'O', 'g', 'g', 'S', 1 }, .sealed_with = second_key });
        // Another data folder's copy of the first chunk's file, with other audio in it.
        auto const outside = other_folder.path() / "recordings" / kSession / "microphone" / "000000.opus";
        std::filesystem::create_directories(outside.parent_path());
        std::ofstream(outside, std::ios::binary) << "another folder's chunk";
        // Only the record changes. The real file stays in this data folder, where recovery must
        // find it in spite of the row.
        if (row.damage == Damage::RowOutside)
            first.path = outside.string();
        for (auto const& record : { first, second })
            ASSERT_TRUE(db::register_chunk_on_shared(*m.state.db, record).has_value());
        // Worked out anew and not taken from first.path, which points elsewhere in the RowOutside
        // round.
        auto const first_file = chunker::chunk_path(m.data.path(), session(), CaptureChannel::Microphone, 0);
        auto const second_file = std::filesystem::path(second.path);
        if (row.damage == Damage::Swapped) {
            // Three renames through a spare name, since renaming directly onto the second file
            // would overwrite it.
            std::filesystem::rename(first_file, m.data.path() / "parked");
            std::filesystem::rename(second_file, first_file);
            std::filesystem::rename(m.data.path() / "parked", second_file);
        }
        if (row.damage == Damage::Truncated)
            std::filesystem::resize_file(second_file, 20);

        auto const listing = m.value("find_recoverable_sessions");
        ASSERT_EQ(listing.size(), 1u) << "listed, so that the interface can say why it does not come back";
        EXPECT_EQ(listing[0]["key_mismatch"], row.key_mismatch);
        auto const answer = m.call("recover_session", { { "sessionId", kSession } });
        // An answer with ok set is compared by its dropped count, a refusal by its error code;
        // row.answer holds whichever the case expects.
        EXPECT_EQ(answer["ok"] == true ? answer["value"] : answer["error"]["code"], row.answer) << answer.dump();
        EXPECT_EQ(chunk_rows(), row.rows_left);
        EXPECT_EQ(m.count("SELECT COUNT(*) FROM upload_queue"), row.rows_left) << "each chunk left keeps its upload job";
        EXPECT_EQ(session_text("state"), row.state_after);
        EXPECT_TRUE(std::filesystem::exists(first_file)) << "kept";
        EXPECT_TRUE(std::filesystem::exists(second_file)) << "kept";
        EXPECT_TRUE(std::filesystem::exists(outside)) << "another folder's file is never touched";
    }
}

// A five-hour recording has thousands of chunks: the listing checks each once, and the recovery
// that follows reads again only what changed on disk in between.
TEST_F(RecoveryCommandsTest, RecoveryReadsAgainOnlyTheChunksThatChangedSinceTheListing)
{
    test::add_session_row(m, kSession, "recording", "2026-01-01T00:00:00+00:00", kMeeting);
    std::vector<db::ChunkRecord> chunks;
    for (std::uint32_t sequence = 0; sequence < 4; ++sequence)
        chunks.push_back(test::store_chunk(m, session(), { .sequence = sequence }));
    // The counter runs from the start of the test, so the checks subtract the value taken just
    // before the first listing.
    auto const reads = [&] { return m.file_system.calls(test::FakeFileSystem::Operation::Read); };

    auto const before = reads();
    EXPECT_EQ(m.value("find_recoverable_sessions")[0]["valid_chunks"], 4);
    // One read per chunk for the first listing, none for the second, and one more for the altered
    // chunk during recovery: 4, 4 and then 5.
    EXPECT_EQ(reads() - before, 4);
    EXPECT_EQ(m.value("find_recoverable_sessions")[0]["valid_chunks"], 4);
    EXPECT_EQ(reads() - before, 4) << "a second listing reads nothing";

    // Changed after two listings had judged it valid, so a recovery that relied on the earlier
    // verdict would answer 0 and keep the row.
    test::flip_byte(chunks[2].path);
    EXPECT_EQ(m.value("recover_session", { { "sessionId", kSession } }), 1) << "the file damaged after the listing is checked again";
    EXPECT_EQ(reads() - before, 5);
    EXPECT_EQ(chunk_rows(), 3);
}

// What is kept stays reachable: its rows go on pointing at its files, nothing of it is sent,
// and deleting the meeting's local audio removes it.
TEST_F(RecoveryCommandsTest, DiscardingASessionKeepsFilesThatCouldNotBeVerifiedWithTheirRows)
{
    // One chunk that does not open is enough to keep the whole session: the chunk that does open
    // stays as well, file and row.
    test::add_session_row(m, kSession, "recording", "2026-01-01T00:00:00+00:00", kMeeting);
    auto const opened = test::store_chunk(m, session(), { .sequence = 0 });
    auto const unopened = test::store_chunk(m, session(), { .sequence = 1, .sealed_with = other_key });

    EXPECT_TRUE(m.value("discard_session", { { "sessionId", kSession } }).is_null());
    EXPECT_TRUE(std::filesystem::exists(opened.path));
    EXPECT_TRUE(std::filesystem::exists(unopened.path)) << "kept until the user deletes local audio";
    EXPECT_EQ(session_text("state"), "kept_local");
    EXPECT_EQ(chunk_rows(), 2);
    // The jobs are not required to be gone, only to be abandoned, so that none of them is picked
    // up for sending.
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM upload_queue WHERE status <> 'abandoned'"), 0) << "a discarded session is never sent";
    EXPECT_EQ(m.value("local_audio_for_meeting", { { "meetingId", kMeeting } }).size(), 2u);
    EXPECT_EQ(listed_ids(), std::vector<std::string> {}) << "not offered for recovery again";

    // Deletion asked for by the user goes by meeting and removes the folder, including the file
    // that never opened.
    m.value("delete_local_audio", { { "meetingId", kMeeting } });
    EXPECT_FALSE(std::filesystem::exists(chunker::session_dir(m.data.path(), session())));
}

TEST_F(RecoveryCommandsTest, DurationCountsValidMicrophoneChunksOnly)
{
    // The chunks in valid are stored and left alone. Those in missing are stored and then lose
    // their file, so they have a row and count as corrupt.
    struct Case {
        std::string_view why;
        std::vector<ChunkSpec> valid;
        std::vector<ChunkSpec> missing;
        int duration_seconds;
        nlohmann::json channels;
    };
    // First case: 8000 + 5999 = 13999 ms gives 13 seconds. In the second the microphone file is
    // missing, so a valid system chunk leaves the duration at 0, and system is the only channel
    // named.
    Case const cases[] = {
        { "whole seconds of the sum, the rest dropped", { { .sequence = 0, .duration_ms = 8000 }, { .sequence = 1, .duration_ms = 5999 } },
            {}, 13, { "microphone" } },
        { "system audio adds no time", { { .channel = CaptureChannel::System, .sequence = 0 } }, { { .sequence = 0 } }, 0, { "system" } },
        { "every file missing", {}, { { .sequence = 0 }, { .channel = CaptureChannel::System, .sequence = 0 } }, 0, nlohmann::json::array() },
    };
    for (auto const& row : cases) {
        m.sql("DELETE FROM local_recording_sessions");
        std::filesystem::remove_all(chunker::session_dir(m.data.path(), session()));
        test::add_session_row(m, kSession, "recording");
        for (auto const& spec : row.valid)
            test::store_chunk(m, session(), spec);
        for (auto const& spec : row.missing)
            std::filesystem::remove(test::store_chunk(m, session(), spec).path);

        auto const listing = m.value("find_recoverable_sessions");
        ASSERT_EQ(listing.size(), 1u) << row.why;
        EXPECT_EQ(listing[0]["valid_chunks"], row.valid.size()) << row.why;
        EXPECT_EQ(listing[0]["corrupt_chunks"], row.missing.size()) << row.why;
        EXPECT_EQ(listing[0]["duration_seconds"], row.duration_seconds) << row.why;
        EXPECT_EQ(listing[0]["channels"], row.channels) << row.why;
    }
    // With nothing valid left, recovery drops every row and still finalises the session.
    EXPECT_EQ(m.value("recover_session", { { "sessionId", kSession } }), 2);
    EXPECT_EQ(chunk_rows(), 0);
    EXPECT_EQ(session_text("state"), "finalized");
    EXPECT_TRUE(recovered());
}

TEST_F(RecoveryCommandsTest, AChunkThatCannotBeReadCountsAsCorruptButIsNotFatal)
{
    test::add_session_row(m, kSession, "paused");
    test::store_chunk(m, session(), { .sequence = 0 });
    test::store_chunk(m, session(), { .sequence = 1 });
    // The injected failure strikes a single read: of the two intact chunks one is counted corrupt
    // and the other still valid, and the listing itself succeeds.
    m.file_system.fail(test::FakeFileSystem::Operation::Read, std::errc::permission_denied);
    auto const listing = m.value("find_recoverable_sessions");
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0]["valid_chunks"], 1);
    EXPECT_EQ(listing[0]["corrupt_chunks"], 1);
}

TEST_F(RecoveryCommandsTest, ListingClearsThrownAwaySessionsAndShowsInterruptedOnesNewestFirst)
{
    struct Row {
        std::string id;
        std::string_view state;
        std::string_view started;
    };
    // The starting times are deliberately out of order. Among the interrupted states the newest is
    // finalizing on the 3rd, then paused on the 2nd, then recording on the 1st, which gives rows
    // 1, 2, 0.
    std::vector<Row> const rows = {
        { Uuid::random().to_string(), "recording", "2026-01-01T08:00:00+00:00" },
        { Uuid::random().to_string(), "finalizing", "2026-01-03T08:00:00+00:00" },
        { Uuid::random().to_string(), "paused", "2026-01-02T08:00:00+00:00" },
        { Uuid::random().to_string(), "finalized", "2026-01-04T08:00:00+00:00" },
        { Uuid::random().to_string(), "kept_local", "2026-01-04T08:00:00+00:00" },
        { Uuid::random().to_string(), "discard_requested", "2026-01-04T08:00:00+00:00" },
        { Uuid::random().to_string(), "discarded", "2026-01-04T08:00:00+00:00" },
        { Uuid::random().to_string(), "recovery_deleted", "2026-01-04T08:00:00+00:00" },
    };
    for (auto const& row : rows)
        test::add_session_row(m, row.id, row.state, row.started);
    // The newest row of all and in state recording, so only its recovered flag can keep it out of
    // the list.
    auto const already_recovered = Uuid::random().to_string();
    test::add_session_row(m, already_recovered, "recording", "2026-01-05T08:00:00+00:00");
    m.sql(fmt::format("UPDATE local_recording_sessions SET recovered = 1 WHERE id = '{}'", already_recovered));

    EXPECT_EQ(listed_ids(), (std::vector<std::string> { rows[1].id, rows[2].id, rows[0].id }));
    // Of 9 rows, the three in discard_requested, discarded and recovery_deleted are removed by the
    // listing; finalized and kept_local stay although they are not listed.
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 6) << "thrown-away rows are gone";

    // Leaves the finalized row and adds one discarded row by plain SQL, naming only a few columns.
    // The listing must remove that one too, which takes the count from 2 to 1.
    m.sql("DELETE FROM local_recording_sessions WHERE state != 'finalized'");
    m.sql("INSERT INTO local_recording_sessions (id, state, source, started_monotonic_ns, started_wall_time) "
          "VALUES ('33333333-3333-4333-8333-333333333333', 'discarded', 'manual', 0, '')");
    EXPECT_EQ(m.value("find_recoverable_sessions").dump(), "[]");
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 1);
}

// The session is marked recovered and its end time is overwritten with the present, but
// finalization already done must not be set back to pending, or the meeting would be finalized a
// second time.
TEST_F(RecoveryCommandsTest, RecoveringAFinalizedSessionSchedulesNoNewFinalization)
{
    test::add_session_row(m, kSession, "finalized", "2026-01-01T00:00:00+00:00", kMeeting);
    m.sql(fmt::format("UPDATE local_recording_sessions SET ended_wall_time = '2026-01-01T01:00:00+00:00' WHERE id = '{}'", kSession));
    m.sql(fmt::format("UPDATE local_session_sync SET finalization_status = 'done' WHERE session_id = '{}'", kSession));
    test::store_chunk(m, session());

    EXPECT_EQ(m.value("recover_session", { { "sessionId", kSession } }), 0);
    EXPECT_TRUE(recovered());
    EXPECT_EQ(session_text("ended_wall_time"), rfc3339_utc(m.clock.wall_now()));
    EXPECT_EQ(sync_text("finalization_status"), "done");
}

// A well-formed id with no row is not an error: nothing is dropped and no row is created. Text
// that is not a UUID is refused earlier, while the arguments are read.
TEST_F(RecoveryCommandsTest, RecoveringAnUnknownSessionChangesNothing)
{
    EXPECT_EQ(m.value("recover_session", { { "sessionId", kSession } }), 0);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 0);
    EXPECT_EQ(m.call("recover_session", { { "sessionId", "s-1" } })["message"],
        "invalid args `sessionId` for command `recover_session`: invalid UUID: \"s-1\"");
}

// Both chunks verify here, so nothing has to be kept and the rows, the jobs and the folder all go.
// Compare the discard above, where one chunk that does not open turns the result into kept_local.
TEST_F(RecoveryCommandsTest, DiscardSessionRemovesTheRowsAndTheFolder)
{
    test::add_session_row(m, kSession, "recording", "2026-01-01T00:00:00+00:00", kMeeting);
    test::store_chunk(m, session(), { .sequence = 0 });
    test::store_chunk(m, session(), { .channel = CaptureChannel::System, .sequence = 0 });

    EXPECT_TRUE(m.value("discard_session", { { "sessionId", kSession } }).is_null());
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 0);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_audio_chunks"), 0);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM upload_queue"), 0);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_session_sync"), 0);
    EXPECT_FALSE(std::filesystem::exists(chunker::session_dir(m.data.path(), session())));
    EXPECT_TRUE(m.value("discard_session", { { "sessionId", kSession } }).is_null()) << "a second discard finds nothing to do";
}

// The end time is set as in a recovery, but the sync status stays at waiting, so the session is
// closed without being sent for processing. The kept_local state also takes it off the recovery
// list.
TEST_F(RecoveryCommandsTest, KeepSessionWithoutProcessingEndsItLocally)
{
    test::add_session_row(m, kSession, "recording", "2026-01-01T00:00:00+00:00", kMeeting);
    auto const chunk = test::store_chunk(m, session());

    EXPECT_TRUE(m.value("keep_session_without_processing", { { "sessionId", kSession } }).is_null());
    EXPECT_EQ(session_text("state"), "kept_local");
    EXPECT_EQ(session_text("ended_wall_time"), rfc3339_utc(m.clock.wall_now()));
    EXPECT_EQ(sync_text("finalization_status"), "waiting") << "no finalisation is scheduled";
    EXPECT_TRUE(std::filesystem::exists(chunk.path));
    EXPECT_EQ(m.value("find_recoverable_sessions").dump(), "[]");
}

// The answer depends on the session's state: noop without a session or for one kept or discarded,
// recovered for an interrupted one, nudged for a finalized one.
TEST_F(RecoveryCommandsTest, NudgeRecoversOrRearmsTheMeetingsLatestSession)
{
    struct Case {
        std::string_view why;
        std::string_view state; // empty: the meeting has no local session
        std::string_view finalization;
        std::string_view answer;
        std::string_view state_after;
        std::string_view finalization_after;
    };
    Case const cases[] = {
        { "no local session", "", "", "noop", "", "" },
        { "kept locally", "kept_local", "waiting", "noop", "kept_local", "waiting" },
        { "discarded", "discarded", "waiting", "noop", "discarded", "waiting" },
        { "interrupted while recording", "recording", "waiting", "recovered", "finalized", "pending" },
        { "interrupted while finalizing", "finalizing", "waiting", "recovered", "finalized", "pending" },
        { "finalisation failed", "finalized", "failed", "nudged", "finalized", "pending" },
        { "finalisation done stays done", "finalized", "done", "nudged", "finalized", "done" },
    };
    for (auto const& row : cases) {
        m.sql("DELETE FROM local_recording_sessions");
        if (!row.state.empty()) {
            test::add_session_row(m, kSession, row.state, "2026-01-01T00:00:00+00:00", kMeeting);
            // Starts from a finalization that has failed three times and is not due for another
            // hour, so that each field a nudge resets can be told from those it leaves. The
            // attempt count must still be 3 afterwards.
            m.sql(fmt::format("UPDATE local_session_sync SET finalization_status = '{}', finalization_attempt_count = 3, "
                              "finalization_next_at = datetime('now', '+1 hour'), finalization_last_error = 'finalize_failed' "
                              "WHERE session_id = '{}'",
                row.finalization, kSession));
        }
        EXPECT_EQ(m.value("nudge_meeting_processing", { { "meetingId", kMeeting } }), row.answer) << row.why;
        if (row.state.empty())
            continue;
        EXPECT_EQ(session_text("state"), row.state_after) << row.why;
        EXPECT_EQ(sync_text("finalization_status"), row.finalization_after) << row.why;
        EXPECT_EQ(m.count(fmt::format("SELECT finalization_attempt_count FROM local_session_sync WHERE session_id = '{}'", kSession)), 3)
            << row.why;
        // Pending means that the work was scheduled again: the last error is cleared and the next
        // attempt moves from an hour ahead to now.
        if (row.finalization_after == "pending") {
            EXPECT_EQ(sync_text("finalization_last_error"), "NULL") << row.why;
            EXPECT_EQ(m.count(fmt::format("SELECT finalization_next_at <= datetime('now') FROM local_session_sync WHERE session_id = '{}'",
                          kSession)),
                1)
                << row.why << ": due now";
        }
    }
}

TEST_F(RecoveryCommandsTest, NudgeActsOnTheSessionThatChangedLast)
{
    auto const older = Uuid::random().to_string();
    test::add_session_row(m, older, "recording", "2026-01-01T00:00:00+00:00", kMeeting);
    // Puts the last change an hour back, so that updated_at decides between the two sessions.
    // Choosing the older one would answer recovered and finalize it, whereas the newer, finalized
    // one answers nudged.
    m.sql(fmt::format("UPDATE local_recording_sessions SET updated_at = datetime('now', '-1 hour') WHERE id = '{}'", older));
    test::add_session_row(m, kSession, "finalized", "2026-01-02T00:00:00+00:00", kMeeting);

    EXPECT_EQ(m.value("nudge_meeting_processing", { { "meetingId", kMeeting } }), "nudged");
    EXPECT_EQ(session_text("state", older), "recording");
}

// While a start prepares a session or a stop ends it, the recorder's marker names it.
TEST_F(RecoveryCommandsTest, TheSessionBeingStoppedIsLeftAlone)
{
    // Two interrupted sessions, of which only kSession gets the marker. The other shows that
    // listing still works for the rest while one session is held.
    test::add_session_row(m, kSession, "recording", "2026-01-01T00:00:00+00:00", kMeeting);
    auto const chunk = test::store_chunk(m, session());
    auto const interrupted = Uuid::random().to_string();
    test::add_session_row(m, interrupted, "recording", "2026-01-02T00:00:00+00:00");
    // Only the marker is set; no recording runs. That is why the hint below names idle as the
    // current state although the discard is refused.
    m.state.recorder->mark_live_session(session());

    EXPECT_EQ(listed_ids(), std::vector<std::string> { interrupted });
    auto const recover = m.call("recover_session", { { "sessionId", kSession } });
    // Recovery reports a live session as an internal error with its own hint, while discard and
    // keep report invalid_state. The nudge does not fail at all and answers noop.
    EXPECT_EQ(recover["error"], nlohmann::json({ { "code", "internal" }, { "hint", "cannot_recover_live_session" } }));
    EXPECT_EQ(m.value("nudge_meeting_processing", { { "meetingId", kMeeting } }), "noop");
    EXPECT_EQ(m.call("discard_session", { { "sessionId", kSession } })["error"],
        nlohmann::json({ { "code", "invalid_state" }, { "hint", "idle -> recovery_deleted" } }));
    EXPECT_EQ(m.call("keep_session_without_processing", { { "sessionId", kSession } })["error"]["code"], "invalid_state");

    EXPECT_EQ(session_text("state"), "recording");
    EXPECT_FALSE(recovered());
    EXPECT_EQ(chunk_rows(), 1);
    EXPECT_TRUE(std::filesystem::exists(chunk.path));

    // With the marker gone the session is listed like any other. It comes second because it
    // started a day before the other one.
    m.state.recorder->clear_live_session(session());
    EXPECT_EQ(listed_ids(), (std::vector<std::string> { interrupted, std::string(kSession) }));
}

// The same refusals with a real recording in place of a bare marker, so the hints name recording
// as the current state.
TEST_F(RecoveryCommandsTest, TheRecordingInProgressIsLeftAlone)
{
    // Created here because this fixture has no feeder of its own; it must outlive the recording it
    // feeds.
    test::AudioFeeder feeder { *m.audio };
    auto const interrupted = Uuid::random().to_string();
    test::add_session_row(m, interrupted, "recording");
    auto const live = m.value("start_recording", { { "request", { { "source", "manual" } } } }).get<std::string>();
    // Ties the live session to kMeeting, so the nudge below finds it and has to decline it, not
    // merely find no session.
    m.value("attach_meeting", { { "request", { { "sessionId", live }, { "meetingId", kMeeting } } } });

    EXPECT_EQ(listed_ids(), std::vector<std::string> { interrupted });
    EXPECT_EQ(m.call("recover_session", { { "sessionId", live } })["error"]["code"], "internal");
    EXPECT_EQ(m.value("nudge_meeting_processing", { { "meetingId", kMeeting } }), "noop");
    EXPECT_EQ(m.call("discard_session", { { "sessionId", live } })["error"],
        nlohmann::json({ { "code", "invalid_state" }, { "hint", "recording -> recovery_deleted" } }));
    EXPECT_EQ(m.call("keep_session_without_processing", { { "sessionId", live } })["error"],
        nlohmann::json({ { "code", "invalid_state" }, { "hint", "recording -> kept_local" } }));
    EXPECT_EQ(session_text("state", live), "recording");
    EXPECT_TRUE(std::filesystem::exists(chunker::session_dir(m.data.path(), *Uuid::parse(live))));

    // After all the refused commands the recording must still stop normally and be finalized under
    // the same id.
    EXPECT_EQ(m.value("stop_recording")["session_id"], live);
    EXPECT_EQ(session_text("state", live), "finalized");
}

}
}
