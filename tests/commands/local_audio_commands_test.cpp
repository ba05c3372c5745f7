/*
 * Calls the local audio commands by name through a test harness and compares their answers with
 * the files on disk and the rows in the database. Setup writes rows and files separately, so a
 * case can make the two disagree. The fixtures build on one another: the first makes recordings,
 * the next also reads the database file through a second connection, and the last adds accounts
 * with queued work. There the order of calls matters, because work belongs to the account bound
 * when it is queued, and a wipe acts for the account bound when it runs.
 */
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chunker/chunk_files.h"
#include "db/database.h"
#include "db/migrations.h"
#include "support/audio_feeder.h"
#include "support/command_harness.h"
#include "stored_chunks.h"

namespace mervalo::commands {
namespace {

namespace fs = std::filesystem;
using audio::CaptureChannel;

// Makes the parent folders, then writes the bytes over any existing file. The temporary stream
// closes at the end of its statement, so a command called on the next line sees the whole content.
void write_file(fs::path const& path, std::string_view bytes)
{
    // Existing folders are fine, but this throws when a parent is a regular file. A test that puts
    // a file where a folder belongs must not write below it afterwards.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// GoogleTest builds a new fixture object for each test, so every test starts with a harness of its
// own.
class LocalAudioCommandsTest : public ::testing::Test {
protected:
    fs::path recordings() const { return m.data / "recordings"; }
    // Asks the chunker for the path instead of spelling it out, so the checks look where the
    // chunker places a session.
    fs::path folder_of(Uuid session) const { return chunker::session_dir(m.data.path(), session); }

    // A session folder with one sealed chunk, as a recording leaves it.
    db::ChunkRecord recorded(Uuid session, std::optional<Uuid> meeting, std::string_view state)
    {
        // The session row goes in first, since the chunk stored next carries this session's id.
        test::add_session_row(m, session.to_string(), state, "2026-01-01T00:00:00+00:00", meeting ? meeting->to_string() : "NULL");
        return test::store_chunk(m, session);
    }

    // Gives all upload jobs of the session one status. An UPDATE that matches no row still
    // succeeds, so call this after recorded(), whose chunk brings its job row along.
    void set_uploads(Uuid session, std::string_view status)
    {
        m.sql(fmt::format("UPDATE upload_queue SET status = '{}' WHERE session_id = '{}'", status, session.to_string()));
    }

    // Needs the session's sync row to exist, for the same reason: without one the statement
    // changes nothing and the case would quietly test a missing row.
    void set_finalization(Uuid session, std::string_view status)
    {
        m.sql(fmt::format("UPDATE local_session_sync SET finalization_status = '{}' WHERE session_id = '{}'", status, session.to_string()));
    }

    test::CommandHarness m;
    // The literal is a valid id, so the parse result can be dereferenced unchecked. Other meetings
    // in these tests get random ids.
    Uuid const meeting = *Uuid::parse("22222222-2222-4222-8222-222222222222");
};

// The list starts from the chunk rows but leaves out those whose file is gone. Two stored chunks
// give two entries, and removing one file leaves one entry although its row is untouched.
TEST_F(LocalAudioCommandsTest, AMeetingsLocalAudioIsTheChunksStillOnDisk)
{
    auto const session = Uuid::random();
    auto const first = recorded(session, meeting, "finalized");
    auto const second = test::store_chunk(m, session, { .channel = CaptureChannel::System });

    auto const chunks = m.value("local_audio_for_meeting", { { "meetingId", meeting.to_string() } });
    // ASSERT and not EXPECT, because the lines below index both entries.
    ASSERT_EQ(chunks.size(), 2u);
    std::vector<std::string> keys;
    // The keys are gathered in iteration order, so the comparison fixes the order of the fields as
    // well as their names.
    for (auto const& [key, value] : chunks[0].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "id", "session_id", "channel", "sequence", "path", "start_monotonic_ns",
                        "sample_count", "duration_ms", "sha256", "size_bytes", "state" }));
    EXPECT_EQ(chunks[0]["id"], first.id.to_string());
    EXPECT_EQ(chunks[1]["channel"], "system");
    EXPECT_EQ(chunks[1]["sha256"], second.sha256);

    fs::remove(first.path);
    auto const left = m.value("local_audio_for_meeting", { { "meetingId", meeting.to_string() } });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["id"], second.id.to_string());
    // A meeting without a session gives an empty array, not an error.
    EXPECT_EQ(m.value("local_audio_for_meeting", { { "meetingId", Uuid::random().to_string() } }), nlohmann::json::array());
}

// Files count at any depth, and a link counts as itself. Here 1000 + 24 + 7 bytes make 1031, and
// the link adds its own size, while the 100000 bytes behind it stay out.
TEST_F(LocalAudioCommandsTest, StorageUsageAddsUpEverythingUnderRecordingsWithoutFollowingLinks)
{
    EXPECT_EQ(m.value("local_storage_usage"), 0);
    write_file(recordings() / "a" / "microphone" / "000000.opus", std::string(1000, 'x'));
    write_file(recordings() / "a" / "system" / "000000.opus", std::string(24, 'x'));
    write_file(recordings() / "stray", std::string(7, 'x'));
    write_file(m.data / "elsewhere" / "big", std::string(100000, 'x'));
    fs::create_directory_symlink(m.data / "elsewhere", recordings() / "link");
    // A symbolic link's size is the length of the path stored in it. That depends on where the
    // test's data folder lies, so it is measured here and not written as a number.
    auto const link_size = fs::read_symlink(recordings() / "link").string().size();
    EXPECT_EQ(m.value("local_storage_usage"), 1000 + 24 + 7 + link_size);

    fs::remove_all(recordings());
    EXPECT_EQ(m.value("local_storage_usage"), 0) << "a missing folder is empty, not a failure";
}

TEST_F(LocalAudioCommandsTest, DeletingAMeetingsAudioRemovesItsFolderAndPlaybackButKeepsTheRows)
{
    auto const session = Uuid::random();
    recorded(session, meeting, "finalized");
    auto const playback = m.data / "playback" / (meeting.to_string() + ".wav");
    write_file(playback, "RIFF");
    // A second session under another meeting serves as the control: its folder must outlive both
    // delete calls.
    auto const other = Uuid::random();
    recorded(other, Uuid::random(), "finalized");

    EXPECT_EQ(m.value("delete_local_audio", { { "meetingId", meeting.to_string() } }), nullptr);
    EXPECT_FALSE(fs::exists(folder_of(session)));
    EXPECT_FALSE(fs::exists(playback));
    EXPECT_TRUE(fs::exists(folder_of(other)));
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_audio_chunks"), 2);
    // The chunk row is still there, as the count above shows; the list is empty because the file
    // behind it is gone.
    EXPECT_EQ(m.value("local_audio_for_meeting", { { "meetingId", meeting.to_string() } }), nlohmann::json::array());

    EXPECT_EQ(m.value("delete_local_audio", { { "meetingId", Uuid::random().to_string() } }), nullptr) << "no session: nothing to do";
    EXPECT_TRUE(fs::exists(folder_of(other)));
}

TEST_F(LocalAudioCommandsTest, TheLiveSessionsAudioIsNotDeleted)
{
    auto const session = Uuid::random();
    recorded(session, meeting, "recording");
    m.state.recorder->mark_live_session(session);

    auto const reply = m.call("delete_local_audio", { { "meetingId", meeting.to_string() } });
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"]["code"], "invalid_state");
    // The refusal must leave the folder in place, not report an error after removing it.
    EXPECT_TRUE(fs::exists(folder_of(session)));

    // This lifts the recorder's mark while the session row still says recording. The delete that
    // now succeeds shows that this command goes by the live mark and not by the stored state.
    m.state.recorder->clear_live_session(session);
    EXPECT_EQ(m.value("delete_local_audio", { { "meetingId", meeting.to_string() } }), nullptr);
    EXPECT_FALSE(fs::exists(folder_of(session)));
}

// What the database says about a session folder, and whether deleting every recording that
// no longer needs to stay takes it.
struct SafeDeleteCase {
    std::string_view why;
    std::optional<std::string_view> state; // none: the folder has no session row
    std::optional<std::string_view> uploads;
    std::optional<std::string_view> finalization; // none: the sync row is missing
    bool deleted;
};

// Pending, uploading and failed jobs keep a folder; verified, abandoned and absent jobs do not. A
// finalized session also needs its finalisation done, so a missing sync row keeps it. Discarded,
// recovery-deleted and kept-local sessions can go while that column still says waiting. A state
// the command does not know errs towards keeping the audio.
constexpr SafeDeleteCase kSafeDeleteCases[] = {
    { "a folder without a session row holds nothing the service needs", std::nullopt, std::nullopt, "waiting", true },
    { "a finalised session whose finalisation is done and uploads verified", "finalized", "verified", "done", true },
    { "abandoned uploads are not pending", "finalized", "abandoned", "done", true },
    { "one failed upload keeps a finished session", "finalized", "failed", "done", false },
    { "an upload in flight keeps it", "finalized", "uploading", "done", false },
    { "a finalisation still pending keeps it", "finalized", "verified", "pending", false },
    { "a finalised session without a sync row is not done", "finalized", "verified", std::nullopt, false },
    { "a discarded session", "discarded", "abandoned", "waiting", true },
    { "a discard requested", "discard_requested", "abandoned", "waiting", true },
    { "a session removed by recovery", "recovery_deleted", "verified", "waiting", true },
    { "an imported session kept local, its chunk without an upload job", "kept_local", std::nullopt, "waiting", true },
    { "a session kept without processing whose chunks were never sent", "kept_local", "pending", "waiting", false },
    { "a pending upload keeps even a discarded session", "discarded", "pending", "waiting", false },
    { "an interrupted recording waits for recovery", "recording", "verified", "waiting", false },
    { "a paused one too", "paused", "verified", "waiting", false },
    { "a state we do not know is kept", "archived", "verified", "done", false },
};

TEST_F(LocalAudioCommandsTest, DeletingAllAudioTakesOnlyWhatIsSafeToDelete)
{
    // Pointers into the constexpr table stay valid for the whole test. The random id ties each
    // case to its folder for the checks after the command.
    std::vector<std::pair<SafeDeleteCase const*, Uuid>> sessions;
    std::uint32_t expected_deleted = 0;
    std::uint32_t expected_skipped = 0;
    // Seven cases expect deletion and nine expect to stay. The entries added after the loop bring
    // the totals to 9 deleted and 10 skipped.
    for (auto const& row : kSafeDeleteCases) {
        auto const session = Uuid::random();
        if (row.state) {
            recorded(session, Uuid::random(), *row.state);
            // recorded() has already left a job row, so a case without one has to delete it. The
            // sync row below is handled the same way.
            if (row.uploads)
                set_uploads(session, *row.uploads);
            else
                m.sql(fmt::format("DELETE FROM upload_queue WHERE session_id = '{}'", session.to_string()));
            if (row.finalization)
                set_finalization(session, *row.finalization);
            else
                m.sql(fmt::format("DELETE FROM local_session_sync WHERE session_id = '{}'", session.to_string()));
        } else {
            // Only the folder is made here, so this case's finalization value goes unused.
            write_file(folder_of(session) / "microphone" / "000000.opus", "sealed");
        }
        sessions.emplace_back(&row, session);
        // Both branches name variables of the same type, so the conditional yields the variable
        // itself and the increment lands on the chosen counter.
        ++(row.deleted ? expected_deleted : expected_skipped);
    }

    // This folder has no session row either, which by the first case in the table would let it go.
    // The recorder's live mark is what keeps it.
    auto const live = Uuid::random();
    write_file(folder_of(live) / "microphone" / "000000.opus", "sealed");
    m.state.recorder->mark_live_session(live);
    ++expected_skipped;

    // A folder whose name is no session id and a link to a folder elsewhere are both removed and
    // counted, hence the 2 added below.
    write_file(recordings() / "not-a-session" / "x", "stray");
    write_file(m.data / "outside" / "keep", "not ours to delete");
    fs::create_directory_symlink(m.data / "outside", recordings() / "linked");
    expected_deleted += 2;

    // A session id as a name is not enough to make a session: this plain file is neither deleted
    // nor added to either total.
    auto const plain_uuid_file = recordings() / Uuid::random().to_string();
    write_file(plain_uuid_file, "a file, not a session folder");
    write_file(recordings() / "notes.txt", "a file");
    // The playback folder goes along with the recordings but adds nothing to the counts.
    write_file(m.data / "playback" / (meeting.to_string() + ".wav"), "RIFF");

    auto const answer = m.value("delete_all_local_audio");
    // Doubled braces are fmt's way to write literal ones. With the totals above the expected text
    // is {"deleted":9,"skipped":10}.
    EXPECT_EQ(answer.dump(), fmt::format(R"({{"deleted":{},"skipped":{}}})", expected_deleted, expected_skipped));
    for (auto const& [row, session] : sessions) {
        SCOPED_TRACE(row->why);
        EXPECT_EQ(fs::exists(folder_of(session)), !row->deleted);
    }
    EXPECT_TRUE(fs::exists(folder_of(live))) << "the live recording's folder";
    EXPECT_FALSE(fs::exists(recordings() / "not-a-session"));
    // symlink_status looks at the link itself. A plain exists() would follow it and report on the
    // target folder, which has to survive.
    EXPECT_FALSE(fs::exists(fs::symlink_status(recordings() / "linked")));
    EXPECT_TRUE(fs::exists(m.data / "outside" / "keep")) << "a link goes as a link";
    EXPECT_TRUE(fs::exists(plain_uuid_file)) << "plain files are counted nowhere and stay";
    EXPECT_TRUE(fs::exists(recordings() / "notes.txt"));
    EXPECT_FALSE(fs::exists(m.data / "playback"));
    // Sixteen cases less the one without a session row make 15. The live folder was written
    // without a row too.
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), static_cast<std::int64_t>(std::size(kSafeDeleteCases) - 1))
        << "the rows stay";
}

TEST_F(LocalAudioCommandsTest, DeletingAllAudioCreatesAMissingRecordingsFolder)
{
    fs::remove_all(recordings());
    EXPECT_EQ(m.value("delete_all_local_audio").dump(), R"({"deleted":0,"skipped":0})");
    EXPECT_TRUE(fs::is_directory(recordings()));
}

TEST_F(LocalAudioCommandsTest, DeletingAllAudioFailsWhenRecordingsCannotBeCreated)
{
    fs::remove_all(recordings());
    // A regular file at this path keeps the folder from being created, and the command has to
    // report that instead of answering with zero counts.
    write_file(recordings(), "a file where the folder belongs");
    auto const reply = m.call("delete_all_local_audio");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"]["code"], "storage_failure");
}

class WipeLocalDataTest : public LocalAudioCommandsTest {
protected:
    // Reads the database file through a connection of its own, as the next start or the chunk
    // writer would.
    std::int64_t count_in_file(std::string_view query)
    {
        auto database = db::open_database(m.data / "mervalo.sqlite");
        EXPECT_TRUE(database.has_value());
        // EXPECT records the failure but carries on, and ASSERT cannot be used in a function that
        // returns a value. No expected count is -1, so the caller's comparison fails as well.
        if (!database)
            return -1;
        auto const result = (*database)->with([&](db::Connection& connection) -> Result<std::int64_t> {
            // TRY returns the error from the lambda, so a query that fails ends up at the check
            // below, which prints its text.
            auto statement = TRY(connection.prepare(query));
            TRY(statement.step());
            return statement.int64(0);
        });
        EXPECT_TRUE(result.has_value()) << query;
        return result.value_or(-1);
    }
};

// Logs survive, and the database and the recordings folder exist afresh. The stray recording,
// playback, import staging, upload buffers and the key file must all be missing from the listing.
TEST_F(WipeLocalDataTest, LeavesNoAudioOfTheUsersAndAWorkingEmptyDatabase)
{
    recorded(Uuid::random(), meeting, "finalized");
    write_file(recordings() / "stray.opus", "plain file");
    write_file(m.data / "playback" / "x.wav", "RIFF");
    write_file(m.data / "import_staging" / "staged.m4a", "plain audio");
    write_file(m.data / "http_upload_buffers" / "buffer-1", "plain audio");
    write_file(m.data / "audio.key", "keychain-v1");
    write_file(m.data / "logs" / "mervalo-20260101.log", "a line\n");
    m.value("set_setting", { { "key", "themePreference" }, { "value", "dark" } });

    EXPECT_EQ(m.value("wipe_local_data"), nullptr);

    std::vector<std::string> left;
    for (auto const& entry : fs::recursive_directory_iterator(m.data.path())) {
        auto name = fs::relative(entry.path(), m.data.path()).string();
        // The new database's own log and shared memory, open while it is in use.
        if (name != "mervalo.sqlite-wal" && name != "mervalo.sqlite-shm")
            left.push_back(std::move(name));
    }
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string> { "logs", "logs/mervalo-20260101.log", "mervalo.sqlite", "recordings" }));
    // Comparing the whole list shows that the wipe emits this one event and no other.
    EXPECT_EQ(m.shell.emitted_names(), (std::vector<std::string> { "mervalo://local-data-wiped" }));
    EXPECT_TRUE(m.shell.emitted()[0].payload.is_null());

    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 0);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM app_settings"), 0);
    // On POSIX systems a connection to an unlinked file still accepts writes that no new opener
    // can see. Writing here and counting through a second connection below tells that case from a
    // working new database.
    m.value("set_setting", { { "key", "themePreference" }, { "value", "light" } });
    m.value("upsert_discard_tombstone", { { "meetingId", meeting.to_string() }, { "idempotencyKey", "k-1" } });
    EXPECT_EQ(count_in_file("SELECT COUNT(*) FROM app_settings WHERE value = 'light'"), 1) << "later writes reach the file";
    EXPECT_EQ(count_in_file("SELECT COUNT(*) FROM discard_tombstones"), 1);
    // One row for each built-in migration shows that the new database went through the full schema
    // setup.
    EXPECT_EQ(count_in_file("SELECT COUNT(*) FROM schema_migrations"), std::ssize(db::builtin_migrations()));
}

// A finished recording waiting to be sent and a discard waiting for the service, as one account
// leaves them queued.
struct QueuedWork {
    // The ids are drawn when the object is made, so work queued for two accounts does not overlap.
    Uuid session = Uuid::random();
    Uuid meeting = Uuid::random();
    Uuid discarded_meeting = Uuid::random();
};

class AccountWipeTest : public WipeLocalDataTest {
protected:
    // No user is sent as an explicit null, which unbinds the account; it is not left out of the
    // arguments.
    void bind(std::optional<std::string_view> user)
    {
        m.value("bind_queue_account", { { "userId", user ? nlohmann::json(*user) : nlohmann::json(nullptr) } });
    }

    // Call bind() first: the work falls to the account bound at this moment, or to nobody when
    // none is bound.
    QueuedWork queue_work()
    {
        QueuedWork work;
        recorded(work.session, work.meeting, "finalized");
        m.value("upsert_discard_tombstone", { { "meetingId", work.discarded_meeting.to_string() }, { "idempotencyKey", "discard:" + work.discarded_meeting.to_string() } });
        return work;
    }

    // What is left of the work: its folder, its session, chunk and upload job rows, its tombstone.
    std::vector<std::string> left_of(QueuedWork const& work)
    {
        auto const session = work.session.to_string();
        std::vector<std::string> left;
        if (fs::exists(folder_of(work.session)))
            left.emplace_back("folder");
        // The names are added in the same order as in `all`, because the vectors are compared
        // element by element. The list and its strings live until the loop ends.
        for (auto const& [name, query] : std::initializer_list<std::pair<std::string_view, std::string>> {
                 { "session", fmt::format("SELECT COUNT(*) FROM local_recording_sessions WHERE id = '{}'", session) },
                 { "chunk", fmt::format("SELECT COUNT(*) FROM local_audio_chunks WHERE session_id = '{}'", session) },
                 { "job", fmt::format("SELECT COUNT(*) FROM upload_queue WHERE session_id = '{}'", session) },
                 { "tombstone", fmt::format("SELECT COUNT(*) FROM discard_tombstones WHERE meeting_id = '{}'", work.discarded_meeting.to_string()) },
             }) {
            if (m.count(query) > 0)
                left.emplace_back(name);
        }
        return left;
    }

    std::vector<std::string> const all { "folder", "session", "chunk", "job", "tombstone" };
    std::vector<std::string> const none {};
    static constexpr std::string_view kAlice = "aaaaaaaa-0000-4000-8000-000000000001";
    static constexpr std::string_view kBob = "bbbbbbbb-0000-4000-8000-000000000002";
};

// Deleting one account's data must not lose another account's recordings, which wait on this
// computer to be sent under their own account.
TEST_F(AccountWipeTest, TakesOnlyTheDeletedAccountsQueuedWork)
{
    // Both accounts queue work in the same database, Alice first. Bob is still bound when the wipe
    // runs, so it acts for him.
    bind(kAlice);
    auto const alice = queue_work();
    bind(kBob);
    auto const bob = queue_work();
    m.value("set_secure_auth_setting", { { "key", "session" }, { "value", "bob's token" } });
    m.value("cache_meetings", { { "meetings", { { { "meeting_id", bob.meeting.to_string() }, { "title", "Bob's" }, { "status", "ready" },
                                                     { "duration_seconds", 60 }, { "audio_available", true } } } } });
    write_file(m.data / "playback" / (bob.meeting.to_string() + ".wav"), "RIFF");

    EXPECT_EQ(m.value("wipe_local_data"), nullptr) << "Bob deletes his account";
    EXPECT_EQ(left_of(bob), none);
    EXPECT_EQ(left_of(alice), all);
    EXPECT_FALSE(fs::exists(m.data / "playback"));
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM app_settings"), 0);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_meeting_cache"), 0);
    EXPECT_EQ(count_in_file(fmt::format("SELECT COUNT(*) FROM local_recording_sessions WHERE id = '{}'", alice.session.to_string())), 1);
    // SQLite can leave the bytes of a deleted row in free pages or in the write-ahead log, so the
    // raw files are searched for Bob's session id. A log that does not exist reads as empty and
    // passes.
    for (auto const* file : { "mervalo.sqlite", "mervalo.sqlite-wal" }) {
        std::ifstream stream(m.data / file, std::ios::binary);
        std::string const bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(bob.session.to_string()), std::string::npos) << "a deleted row is still readable in " << file;
    }

    // Surviving rows alone do not prove the recording usable. With Alice bound again, her upload
    // must be listed and its chunk must still be readable.
    bind(kAlice);
    auto const uploads = m.value("pending_uploads");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["meeting_id"], alice.meeting.to_string()) << "Alice's recording is still sent under her account";
    auto const chunk = m.value("read_chunk", { { "chunkId", uploads[0]["chunk_id"] } });
    EXPECT_TRUE(chunk.is_string()) << "and its audio still opens";

    // Work queued while no account is bound has no owner. A wipe in the same state takes that work
    // and leaves Alice's alone.
    bind(std::nullopt);
    auto const signed_out = queue_work();
    EXPECT_EQ(m.value("wipe_local_data"), nullptr) << "with no account bound, the work nobody owns yet goes";
    EXPECT_EQ(left_of(signed_out), none);
    EXPECT_EQ(left_of(alice), all);

    bind(kAlice);
    EXPECT_EQ(m.value("wipe_local_data"), nullptr);
    EXPECT_EQ(left_of(alice), none);
    // No bind() comes between the wipe and this work. Had Alice's binding survived, the work would
    // be hers and Bob would see no tombstone; the single one he sees shows that it was unowned and
    // passed to him.
    auto const later = queue_work();
    bind(kBob);
    EXPECT_EQ(left_of(later), all) << "the deleted account's binding went with it: new work waits for the next account";
    EXPECT_EQ(m.value("pending_discard_tombstones").size(), 1u);
}

// A live session makes delete_local_audio refuse, whereas the wipe ends the recording itself and
// then removes its folder.
TEST_F(WipeLocalDataTest, StopsAndFinalisesARunningRecordingFirst)
{
    test::AudioFeeder feeder { *m.audio };
    auto const started = m.call("start_recording", { { "request", { { "source", "manual" } } } });
    ASSERT_EQ(started["ok"], true) << started.dump();
    auto const session = *Uuid::parse(started["value"].get<std::string>());
    ASSERT_TRUE(fs::exists(folder_of(session)));
    // Drops the events from starting the recording, so the counts below cover the wipe alone.
    m.shell.clear();

    EXPECT_EQ(m.value("wipe_local_data"), nullptr);
    EXPECT_FALSE(m.state.recorder->is_recording_active());
    EXPECT_FALSE(fs::exists(folder_of(session)));
    auto const events = m.shell.emitted_names();
    ASSERT_FALSE(events.empty());
    // Listeners hear of the wipe last, after the one state event that reports the recorder idle.
    EXPECT_EQ(events.back(), "mervalo://local-data-wiped");
    EXPECT_EQ(std::ranges::count(events, "mervalo://local-data-wiped"), 1);
    EXPECT_EQ(std::ranges::count(events, "mervalo://recording-state"), 1);
    EXPECT_EQ(m.shell.emitted().front().payload["state"], "idle");
    EXPECT_EQ(m.value("recording_snapshot")["state"], "idle");
    // A stop that finished after the database was replaced could write its session into the new
    // file, so the count is taken there.
    EXPECT_EQ(count_in_file("SELECT COUNT(*) FROM local_recording_sessions"), 0) << "nothing of the stopped session reached the new file";
}

TEST_F(WipeLocalDataTest, FailsWhenRecordingsCannotBeCreatedAgain)
{
    recorded(Uuid::random(), meeting, "finalized");
    write_file(m.data / "blocker", "a file where a folder belongs");
    // No folder can be created below a regular file, so this data folder makes the step fail. The
    // harness keeps its database where it was, and the row can still be counted.
    m.state.data_dir = m.data / "blocker" / "data";
    auto const reply = m.call("wipe_local_data");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"]["code"], "storage_failure");
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 1) << "nothing after the failure ran";
    // No event goes out either, so listeners are not told of a wipe that did not complete.
    EXPECT_TRUE(m.shell.emitted_names().empty());
}

}
}
