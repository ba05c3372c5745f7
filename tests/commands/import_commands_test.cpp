// Importing a picked media file: the path rules, reading it in slices, staging its audio and
// storing it as a meeting's local session.

#include <array>
#include <functional>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/playback.h"
#include "commands/invoke.h"
#include "commands/picked_files.h"
#include "crypto/sealed_blob.h"
#include "crypto/sha256.h"
#include "support/command_harness.h"
#include "util/base64.h"

namespace mervalo::commands {
namespace {

// The ull suffix makes the product 64-bit; 2147483648 is one more than a 32-bit int can hold.
constexpr std::uint64_t kTwoGiB = 2ull * 1024 * 1024 * 1024;
constexpr std::string_view kMeeting = "22222222-2222-4222-8222-222222222222";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return { text.begin(), text.end() }; }

std::string base64_of(std::string_view text) { return base64_encode(bytes_of(text)); }

void write_text(std::filesystem::path const& path, std::string_view text)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the caller goes on. An existing file is emptied first.
    std::ofstream(path, std::ios::binary) << text;
}

// A file of that size that takes no disk space.
void make_sparse(std::filesystem::path const& path, std::uint64_t size)
{
    // resize_file works on an existing file, so an empty one is created first. The grown part
    // reads as zeros.
    write_text(path, "");
    std::filesystem::resize_file(path, size);
}

nlohmann::ordered_json refused(AppError error) { return error_reply(error); }

class ImportCommandsTest : public ::testing::Test {
protected:
    test::CommandHarness m;
    // Stands for the places a user picks from, and is a folder apart from m.data, where the
    // application keeps its own files.
    test::TempDir picked;
};

TEST_F(ImportCommandsTest, ImportFileInfoAcceptsOnlyAbsoluteMediaFilePaths)
{
    std::filesystem::create_directories(picked / "a");
    write_text(picked / "a" / "b.wav", "RIFF");
    write_text(picked / "Meeting.MP4", "....");
    write_text(picked / "notes.txt", "");
    write_text(picked / "noextension", "");
    write_text(picked / ".wav", "");
    write_text(picked / "name\xff.wav", "");
    std::filesystem::create_symlink(picked / "a" / "b.wav", picked / "link.m4a");
    make_sparse(picked / "exactly-2gib.mov", kTwoGiB);
    make_sparse(picked / "one-byte-more.mov", kTwoGiB + 1);
    // Hands over each entry found, the folder "a" included, so that the refusals below for
    // existing entries come from the path and media rules and not from an entry that was never
    // picked.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(picked.path()))
        remember_picked_files(std::array { entry.path() });
    std::string const root = picked.path().string();
    // A long path that is only slashes and a name: its length alone decides.
    auto padded = [&](std::size_t length) { return std::string(length - 8, '/') + "none.wav"; };

    struct Case {
        std::string_view why;
        std::string path;
        nlohmann::ordered_json answer;
    };
    auto const info = [](std::string_view name, std::uint64_t size, std::string_view extension) {
        return ok_reply({ { "name", name }, { "sizeBytes", size }, { "extension", extension } });
    };
    // padded(4097) is 4089 slashes followed by the eight characters of none.wav, one byte over the
    // limit. With 4096 the length rule passes and the answer changes to not found, which places
    // the limit exactly between the two.
    Case const cases[] = {
        { "empty", "", refused(AppError::internal("invalid import path")) },
        { "4097 bytes is too long", padded(4097), refused(AppError::internal("invalid import path")) },
        { "4096 bytes passes the length rule and is then looked up", padded(4096), refused(AppError::not_found()) },
        { "relative", "relative/file.wav", refused(AppError::internal("import path must be absolute")) },
        { "a parent component, even one that would resolve", root + "/a/../a/b.wav", refused(AppError::internal("invalid import path")) },
        { "a '.' component is ignored", root + "/a/./b.wav", info("b.wav", 4, "wav") },
        { "the extension is lower-cased", root + "/Meeting.MP4", info("Meeting.MP4", 4, "mp4") },
        { "a symbolic link is followed and keeps its own name", root + "/link.m4a", info("link.m4a", 4, "m4a") },
        { "exactly 2 GiB", root + "/exactly-2gib.mov", info("exactly-2gib.mov", kTwoGiB, "mov") },
        { "one byte over 2 GiB", root + "/one-byte-more.mov", refused(AppError::internal("file_too_large")) },
        { "not a media extension", root + "/notes.txt", refused(AppError::internal("unsupported_media")) },
        { "no extension", root + "/noextension", refused(AppError::internal("unsupported_media")) },
        { "a hidden name has no extension", root + "/.wav", refused(AppError::internal("unsupported_media")) },
        { "a name that is not UTF-8", root + "/name\xff.wav", refused(AppError::internal("invalid import path")) },
        { "a folder", root + "/a", refused(AppError::not_found()) },
        { "missing", root + "/missing.wav", refused(AppError::not_found()) },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(m.call("import_file_info", { { "path", row.path } }), row.answer);
    }
}

TEST_F(ImportCommandsTest, SlicesAreReadInPlaceAndTheLastOneIsShortened)
{
    auto const file = (picked / "talk.mp3").string();
    write_text(file, "0123456789");
    remember_picked_files(std::array { std::filesystem::path(file) });

    struct Case {
        std::string_view why;
        std::uint64_t offset;
        std::uint32_t length;
        nlohmann::ordered_json answer;
    };
    // The file holds ten bytes. Offset 8 with length 5 leaves only "89", and an offset at or past
    // 10 gives an empty success rather than an error, so a reader can stop on an empty slice.
    // 524288 bytes is the 512 KiB maximum.
    Case const cases[] = {
        { "a middle slice", 2, 3, ok_reply(base64_of("234")) },
        { "the last slice holds what remains", 8, 5, ok_reply(base64_of("89")) },
        { "at the end", 10, 5, ok_reply("") },
        { "past the end", 1000, 5, ok_reply("") },
        { "the largest slice", 0, 524288, ok_reply(base64_of("0123456789")) },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(m.call("read_import_file_slice", { { "path", file }, { "offset", row.offset }, { "length", row.length } }), row.answer);
    }
}

// A path the page names is looked at only when the user picked that very file in this run; a
// link leads only where it led when the file was picked. A file never picked is answered as a
// missing one, so the page learns nothing of it, not even its size.
TEST_F(ImportCommandsTest, OnlyPickedFilesAreLookedAtOrRead)
{
    auto const chosen = picked / "chosen.wav";
    auto const other = picked / "other.wav";
    write_text(chosen, "chosen");
    write_text(other, "secret");
    auto const link_to_chosen = picked / "to-chosen.wav";
    auto const link_to_other = picked / "to-other.wav";
    std::filesystem::create_symlink(chosen, link_to_chosen);
    std::filesystem::create_symlink(other, link_to_other);
    auto const swapped = picked / "swapped.wav";
    write_text(swapped, "picked then replaced");
    // The files are remembered while swapped.wav is still an ordinary file. The two lines that
    // follow turn its path into a link to other.wav; doing that first would make the link's target
    // part of what was picked.
    remember_picked_files(std::array { chosen, swapped });
    std::filesystem::remove(swapped);
    std::filesystem::create_symlink(other, swapped);
    // Too large and never picked. Answering file_too_large here would reveal its size, so the
    // expected answer is the same as for a missing file.
    make_sparse(picked / "huge.mov", kTwoGiB + 1);

    auto const missing = refused(AppError::not_found());
    struct Case {
        std::string_view why;
        std::filesystem::path path;
        nlohmann::ordered_json info;
        nlohmann::ordered_json slice;
    };
    // The size is that of the six bytes in "chosen", also when asked through the link, while the
    // name stays that of the path given.
    auto const chosen_info = [](std::string_view name) {
        return ok_reply({ { "name", name }, { "sizeBytes", 6 }, { "extension", "wav" } });
    };
    Case const cases[] = {
        { "the picked file", chosen, chosen_info("chosen.wav"), ok_reply(base64_of("chosen")) },
        { "a link to the picked file", link_to_chosen, chosen_info("to-chosen.wav"), ok_reply(base64_of("chosen")) },
        { "a file never picked", other, missing, missing },
        { "a link to a file never picked", link_to_other, missing, missing },
        { "a picked file replaced by a link elsewhere", swapped, missing, missing },
        { "a file never picked says nothing of its size", picked / "huge.mov", missing, missing },
        { "a missing file", picked / "missing.wav", missing, missing },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(m.call("import_file_info", { { "path", row.path.string() } }), row.info);
        // 64 bytes is more than any of the small files holds, so a permitted read returns the
        // whole content and would expose "secret" if the wrong file were opened.
        EXPECT_EQ(m.call("read_import_file_slice", { { "path", row.path.string() }, { "offset", 0 }, { "length", 64 } }), row.slice);
    }
}

TEST_F(ImportCommandsTest, SliceLengthsAreCheckedBeforeThePath)
{
    auto const message = refused(AppError::internal("import slice must be 1B..512KiB"));
    // The two lengths lie just outside the permitted range of 1 to 524288. The path is relative
    // and so wrong as well; getting the length message shows which check comes first.
    for (std::uint32_t const length : { 0u, 524289u }) {
        SCOPED_TRACE(length);
        EXPECT_EQ(m.call("read_import_file_slice", { { "path", "relative.txt" }, { "offset", 0 }, { "length", length } }), message);
    }
    // With the smallest permitted length the same path now fails by its own rule.
    EXPECT_EQ(m.call("read_import_file_slice", { { "path", "relative.txt" }, { "offset", 0 }, { "length", 1 } }),
        refused(AppError::internal("import path must be absolute")));
}

// An import runs in three steps: begin() returns a staging id, append() adds decoded pieces to
// that staging folder, and finish() turns the result into the meeting's local session. The helpers
// return whole replies for the last two steps so that tests can check refusals as well as success.
class ImportStoreTest : public ImportCommandsTest {
protected:
    std::string begin() { return m.value("begin_import_audio_store").get<std::string>(); }

    // Takes the base64 text as it is instead of encoding it, which lets a test send malformed
    // input.
    nlohmann::ordered_json append(std::string const& staging_id, std::string const& data_base64)
    {
        return m.call("append_import_audio_store", { { "stagingId", staging_id }, { "dataBase64", data_base64 } });
    }

    nlohmann::ordered_json finish(std::string const& staging_id, std::uint32_t duration_ms = 5000, std::string const& title = "Weekly")
    {
        return m.call("finish_import_audio_store",
            { { "stagingId", staging_id }, { "meetingId", kMeeting }, { "title", title }, { "durationMs", duration_ms } });
    }

    std::filesystem::path staging_dir(std::string const& staging_id) const { return m.data / "import_staging" / staging_id; }

    // A session of the meeting with a folder of its own, as a recording leaves it.
    std::string add_recorded_session()
    {
        auto const id = Uuid::random().to_string();
        // The row and the folder share one id, so a test can check that both are removed together
        // or both are kept.
        m.sql(fmt::format("INSERT INTO local_recording_sessions (id, server_meeting_id, state, source, started_monotonic_ns, "
                          "started_wall_time) VALUES ('{}', '{}', 'finalized', 'manual', 0, '2026-01-01T00:00:00+00:00')",
            id, kMeeting));
        std::filesystem::create_directories(m.data / "recordings" / id / "microphone");
        return id;
    }

    // 57 bytes: 4 of "RIFF", 40 of filler and 13 of text. The first 44 are as long as a WAV header
    // without being a readable one, and finish() still accepts them.
    std::string const wav_bytes = "RIFF" + std::string(40, 'h') + "audio samples";
};

TEST_F(ImportStoreTest, StagedAudioBecomesTheMeetingsOnlyLocalChunk)
{
    auto const older = add_recorded_session();
    auto const staging_id = begin();
    // begin() already creates an empty audio.wav, to which the later pieces are added.
    EXPECT_EQ(std::filesystem::file_size(staging_dir(staging_id) / "audio.wav"), 0u);
    // The 57 bytes go in as 20 and 37; the decrypted chunk below must equal them joined in this
    // order.
    EXPECT_EQ(append(staging_id, base64_of(wav_bytes.substr(0, 20))), ok_reply(nullptr));
    EXPECT_EQ(append(staging_id, base64_of(wav_bytes.substr(20))), ok_reply(nullptr));

    // The title has 210 characters and is stored cut to 200, so all 150 x remain and 50 of the 60
    // y.
    EXPECT_EQ(finish(staging_id, 5000, std::string(150, 'x') + std::string(60, 'y')), ok_reply(nullptr));

    // Finishing the import replaces the meeting's earlier session: its row and its folder on disk
    // both go.
    EXPECT_EQ(m.count(fmt::format("SELECT COUNT(*) FROM local_recording_sessions WHERE id = '{}'", older)), 0);
    EXPECT_FALSE(std::filesystem::exists(m.data / "recordings" / older));
    auto const session = m.text(fmt::format("SELECT id FROM local_recording_sessions WHERE server_meeting_id = '{}'", kMeeting));
    EXPECT_EQ(m.text(fmt::format("SELECT state || ' ' || source || ' ' || (ended_wall_time IS NOT NULL) FROM local_recording_sessions "
                                 "WHERE id = '{}'", session)),
        "kept_local import 1");
    EXPECT_EQ(m.text(fmt::format("SELECT title FROM local_recording_sessions WHERE id = '{}'", session)),
        std::string(150, 'x') + std::string(50, 'y'));
    // The sample count follows from the duration given, not from the bytes: 5000 ms at 16 samples
    // per millisecond is 80000. The size is that of the plain audio, 57 bytes, rather than of the
    // sealed file.
    EXPECT_EQ(m.text(fmt::format("SELECT channel || ' ' || sequence || ' ' || sample_count || ' ' || duration_ms || ' ' || size_bytes "
                                 "|| ' ' || state FROM local_audio_chunks WHERE session_id = '{}'", session)),
        fmt::format("microphone 0 80000 5000 {} closed", wav_bytes.size()));
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_audio_chunks"), 1);
    // An import stays local: no chunk is queued for upload, and no session has moved on from
    // waiting for finalization.
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM upload_queue"), 0);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_session_sync WHERE finalization_status != 'waiting'"), 0);
    EXPECT_FALSE(std::filesystem::exists(staging_dir(staging_id)));

    auto const chunk_file = m.data / "recordings" / session / "microphone" / "000000.wav";
    EXPECT_EQ(m.text(fmt::format("SELECT path FROM local_audio_chunks WHERE session_id = '{}'", session)), chunk_file.string());
    // A leftover .tmp would mean that the chunk had not been moved to its final name.
    EXPECT_FALSE(std::filesystem::exists(chunk_file.string() + ".tmp"));
    std::ifstream sealed_file(chunk_file, std::ios::binary);
    std::vector<std::uint8_t> const sealed { std::istreambuf_iterator<char>(sealed_file), {} };
    // The file on disk is sealed with the application's audio key, so it must be opened before it
    // can be compared with what was staged.
    auto const plain = crypto::open_sealed(m.state.audio_key, sealed);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, bytes_of(wav_bytes));
    // The stored hash covers the plain audio, so it can be checked only after opening the file,
    // not against the sealed bytes.
    EXPECT_EQ(m.text(fmt::format("SELECT sha256 FROM local_audio_chunks WHERE session_id = '{}'", session)), crypto::sha256_hex(*plain));
}

TEST_F(ImportStoreTest, AZeroDurationIsStoredAsOneMillisecondWithoutSamples)
{
    auto const staging_id = begin();
    ASSERT_EQ(append(staging_id, base64_of(wav_bytes)), ok_reply(nullptr));

    // The duration is raised to 1 ms, but the sample count still follows from the 0 that was
    // given; counting from the raised value would give 16.
    EXPECT_EQ(finish(staging_id, 0), ok_reply(nullptr));

    EXPECT_EQ(m.text("SELECT sample_count || ' ' || duration_ms FROM local_audio_chunks"), "0 1");
}

TEST_F(ImportStoreTest, StagingPiecesAreDecodedAndBounded)
{
    auto const staging_id = begin();
    std::string const two_mib(2 * 1024 * 1024, 'a');

    struct Case {
        std::string_view why;
        std::string data;
        nlohmann::ordered_json answer;
    };
    // The rows share one staging id and run in order, so the accepted pieces add up. The limits
    // apply to the decoded bytes, not to the longer base64 text. "YQ" would stand for one byte but
    // lacks its closing "==" and is refused.
    Case const cases[] = {
        { "an empty piece", "", refused(AppError::internal("staging chunk must be 1B..2MiB")) },
        { "one byte", base64_of("a"), ok_reply(nullptr) },
        { "exactly 2 MiB", base64_of(two_mib), ok_reply(nullptr) },
        { "one byte over 2 MiB", base64_of(two_mib + "a"), refused(AppError::internal("staging chunk must be 1B..2MiB")) },
        { "not canonical base64", "YQ", refused(AppError::internal("bad base64: Invalid padding")) },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(append(staging_id, row.data), row.answer);
    }
    // Only the two accepted pieces were written: 1 + 2097152 = 2097153 bytes. A refused piece
    // leaves nothing behind, not even a part.
    EXPECT_EQ(std::filesystem::file_size(staging_dir(staging_id) / "audio.wav"), two_mib.size() + 1);
}

TEST_F(ImportStoreTest, StagingThatIsGoneOrNeverBegunIsNotFound)
{
    auto const staging_id = begin();
    // The id stays well formed while its folder disappears, which separates lost staging from an
    // id that was never handed out, tried further down.
    std::filesystem::remove_all(staging_dir(staging_id));

    EXPECT_EQ(append(staging_id, base64_of("a")), refused(AppError::not_found()));
    EXPECT_EQ(finish(staging_id), refused(AppError::not_found()));
    EXPECT_EQ(finish(Uuid::random().to_string()), refused(AppError::not_found()));
    // This refusal happens while the arguments are read, before the command looks for any staging,
    // so it has no "error" object like the not-found replies above.
    EXPECT_EQ(append("not-a-uuid", base64_of("a"))["ok"], false);
    EXPECT_FALSE(append("not-a-uuid", base64_of("a")).contains("error")) << "the shell refuses an argument that is not a UUID";
}

TEST_F(ImportStoreTest, AudioShorterThanAWavHeaderIsRefusedAndNothingChanges)
{
    auto const older = add_recorded_session();
    auto const staging_id = begin();
    // 43 bytes is one short of a 44-byte WAV header, the nearest length that must be refused.
    ASSERT_EQ(append(staging_id, base64_of(wav_bytes.substr(0, 43))), ok_reply(nullptr));

    EXPECT_EQ(finish(staging_id), refused(AppError::internal("imported audio too small")));

    // The refusal comes before anything is replaced: the earlier session keeps its row and folder,
    // and the staged audio remains.
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 1);
    EXPECT_TRUE(std::filesystem::exists(m.data / "recordings" / older));
    EXPECT_TRUE(std::filesystem::exists(staging_dir(staging_id)));
}

TEST_F(ImportStoreTest, AWavHeaderOutsideRealRangesIsRefusedAndNothingChanges)
{
    auto const older = add_recorded_session();
    auto const staging_id = begin();
    // A 16-bit mono header claiming 1 Hz, then 64 KB of samples.
    std::string header = "RIFF" + std::string(4, '\0') + "WAVEfmt " + std::string("\x10\0\0\0\x01\0\x01\0\x01\0\0\0", 12)
        + std::string("\x02\0\0\0\x02\0\x10\0", 8) + "data" + std::string("\0\0\x01\0", 4);
    // The zero bytes in the header survive because its parts are built with explicit lengths; a
    // plain string literal would end at the first zero. The piece is long enough to pass the size
    // rule, so it is the header's sample rate that gets it refused.
    ASSERT_EQ(append(staging_id, base64_of(header + std::string(65536, '\0'))), ok_reply(nullptr));

    EXPECT_EQ(finish(staging_id), refused(AppError::encoder("wav sample rate 1 out of range")));

    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 1);
    EXPECT_TRUE(std::filesystem::exists(m.data / "recordings" / older));
    EXPECT_TRUE(std::filesystem::exists(staging_dir(staging_id)));
}

TEST_F(ImportStoreTest, TheSessionBeingRecordedIsNotReplaced)
{
    auto const live = add_recorded_session();
    // The row itself says 'finalized', so only this mark in the recorder tells that the session is
    // in use. The import must ask the recorder and not rely on the stored state.
    m.state.recorder->mark_live_session(*Uuid::parse(live));
    auto const staging_id = begin();
    ASSERT_EQ(append(staging_id, base64_of(wav_bytes)), ok_reply(nullptr));

    EXPECT_EQ(finish(staging_id), refused(AppError::invalid_state("recording", "kept_local")));

    // The one row left is the live session; a half-made import would raise the count to two.
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_recording_sessions"), 1);
    EXPECT_TRUE(std::filesystem::exists(m.data / "recordings" / live));
    EXPECT_TRUE(std::filesystem::exists(staging_dir(staging_id)));
}

TEST_F(ImportStoreTest, AFailedChunkWriteKeepsTheStagedAudio)
{
    auto const staging_id = begin();
    ASSERT_EQ(append(staging_id, base64_of(wav_bytes)), ok_reply(nullptr));
    // Set after the staging is complete, so the failure strikes while finish() stores the chunk
    // and not while the pieces are being added.
    m.file_system.fail(test::FakeFileSystem::Operation::Rename, std::errc::no_space_on_device);

    auto const reply = finish(staging_id);

    EXPECT_EQ(reply["error"]["code"], "storage_failure");
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM local_audio_chunks"), 0);
    // The staged audio may be given up only once the chunk is safely stored; after this failure it
    // is still the only copy the application holds.
    EXPECT_TRUE(std::filesystem::exists(staging_dir(staging_id) / "audio.wav"));
}

// The stored file is sealed and played a piece at a time: what plays is the staged audio, and
// a file altered anywhere, even past the samples already decoded, plays nothing at all.
TEST_F(ImportStoreTest, AnImportedMeetingPlaysBackOnlyWhenItsWholeFileIsIntact)
{
    // Three seconds at 16 kHz, past one piece of the stream and several blocks of the decoder;
    // negative levels come back from the decoder exactly.
    std::vector<float> samples(48'000);
    // The levels run from 0 down to -0.999 and repeat every 1000 samples; sample 1500, for
    // example, is -0.5. Pieces that were swapped or lost would therefore mostly show up in the
    // comparison.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = -static_cast<float>(i % 1000) / 1000.0f;
    auto const wav = audio::encode_wav(samples);
    auto const playback = m.data / "playback" / (std::string(kMeeting) + ".wav");
    // Looked up anew on each call because every import creates a session with a new id. The query
    // expects a single session for the meeting, which holds since an import replaces the earlier
    // one.
    auto const stored_file = [&] {
        auto const session = m.text(fmt::format("SELECT id FROM local_recording_sessions WHERE server_meeting_id = '{}'", kMeeting));
        return m.data / "recordings" / session / "microphone" / "000000.wav";
    };
    // Sends the file in pieces of 40,000 bytes, the last one holding what remains. A failed ASSERT
    // leaves only this lambda, so the test itself carries on with the failure recorded.
    auto const import_wav = [&] {
        auto const staging_id = begin();
        for (std::size_t at = 0; at < wav.size(); at += 40'000) {
            std::span const piece = std::span(wav).subspan(at, std::min<std::size_t>(40'000, wav.size() - at));
            ASSERT_EQ(append(staging_id, base64_encode(piece)), ok_reply(nullptr));
        }
        ASSERT_EQ(finish(staging_id, 3000), ok_reply(nullptr));
    };

    import_wav();
    auto const answer = m.value("assemble_meeting_playback", { { "meetingId", kMeeting } });
    EXPECT_DOUBLE_EQ(answer["duration_seconds"].get<double>(), 3.0);
    std::ifstream played(playback, std::ios::binary);
    // Compares whole files, header included, so playback has to return the imported WAV byte for
    // byte.
    EXPECT_EQ((std::vector<std::uint8_t> { std::istreambuf_iterator<char>(played), {} }), wav);

    struct Case {
        std::string_view why;
        std::function<void(std::filesystem::path const&)> damage;
    };
    // Takes a negative offset from the end and flips the lowest bit of that byte, leaving the
    // file's length unchanged. The second seek is needed because reading moved the position on by
    // one, and a file stream needs a seek between reading and writing.
    auto const flip_at = [](std::int64_t from_end) {
        return [from_end](std::filesystem::path const& path) {
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
            file.seekg(from_end, std::ios::end);
            char const byte = static_cast<char>(file.get());
            file.seekp(from_end, std::ios::end);
            file.put(static_cast<char>(byte ^ 0x01));
        };
    };
    // The damage lies at or near the end, after much of the audio has already been processed, so a
    // check made only at the start or piece by piece while writing the output would not be enough.
    Case const cases[] = {
        { "a sample near the end", flip_at(-20) },
        { "the tag", flip_at(-1) },
        { "cut short", [](std::filesystem::path const& path) { std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1000); } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        // A fresh import replaces the file damaged by the row before, so each row tests one kind
        // of damage alone.
        import_wav();
        // Removes what an earlier successful assembly left, so that a file found afterwards can
        // only come from the refused call.
        std::filesystem::remove(playback);
        row.damage(stored_file());
        EXPECT_EQ(m.call("assemble_meeting_playback", { { "meetingId", kMeeting } })["ok"], false);
        EXPECT_FALSE(std::filesystem::exists(playback)) << "no unchecked audio is left to play";
    }
}

}
}
