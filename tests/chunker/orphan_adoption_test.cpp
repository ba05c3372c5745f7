/*
 * Tests how chunk files that have no database row are taken back into a session. Helpers place
 * sealed files and rows separately, adoption runs over the session's folders, and the tests
 * compare the rows and files that remain. Adoption has to open a file with the key before it gives
 * it a row, and it also settles temporary files, by renaming, removing or leaving them. The last
 * test produces its orphan with the real writer instead of a helper.
 */
#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "chunker/chunk_close.h"
#include "chunker/chunk_files.h"
#include "chunker/orphan_adoption.h"
#include "chunker_fixture.h"
#include "crypto/sha256.h"
#include "recording_database.h"

namespace mervalo::chunker::test {
namespace {

using audio::CaptureChannel;
using Bytes = std::vector<std::uint8_t>;

// The base fixture lends the key, clock and file system, but files and rows belong to the data
// folder and session of the recording member. The base's own data_dir and session_id are not what
// adoption looks at.
class OrphanAdoptionTest : public ChunkerTest {
protected:
    std::filesystem::path folder(CaptureChannel channel) const
    {
        return channel_dir(recording.data_dir.path(), recording.session_id, channel);
    }

    // A sealed file under the name, holding the plaintext.
    void put_file(CaptureChannel channel, std::string const& name, Bytes const& plaintext, crypto::AudioKey const& with)
    {
        std::filesystem::create_directories(folder(channel));
        auto const sealed = crypto::seal(with, plaintext);
        // A fatal assertion leaves only this helper; the calling test goes on, and its own checks
        // then fail as well.
        ASSERT_TRUE(sealed.has_value());
        std::ofstream(folder(channel) / name, std::ios::binary).write(reinterpret_cast<char const*>(sealed->data()),
            static_cast<std::streamsize>(sealed->size()));
    }

    void put_row(CaptureChannel channel, std::uint32_t sequence)
    {
        // Path and checksum match no file on purpose. What makes a file count as registered is its
        // channel and sequence, and these rows still keep files 0 and 1 from being adopted.
        db::ChunkRecord const record { .id = Uuid::random(), .session_id = recording.session_id,
            .channel = std::string(audio::channel_name(channel)), .sequence = sequence, .path = "elsewhere",
            .sha256 = crypto::sha256_hex(Bytes { 1 }) };
        ASSERT_TRUE(db::register_chunk_on_shared(*recording.database, record).has_value());
    }

    Result<std::uint32_t> adopt()
    {
        return adopt_orphan_chunks(recording.data_dir.path(), key, *recording.database, recording.session_id, file_system);
    }

    // Reduces the rows to channel and sequence, enough to tell which files were adopted.
    std::vector<std::pair<std::string, std::uint32_t>> rows()
    {
        std::vector<std::pair<std::string, std::uint32_t>> result;
        auto const chunks = db::load_session_chunks(*recording.database, recording.session_id).value();
        for (auto const& row : chunks)
            result.emplace_back(row.channel, row.sequence);
        return result;
    }

    RecordingDatabase recording;
};

TEST_F(OrphanAdoptionTest, AdoptsFilesWithoutRowsOnce)
{
    // Files 0 to 3, each with different contents, so that a checksum stored on the wrong row would
    // show.
    for (int sequence = 0; sequence < 4; ++sequence)
        put_file(CaptureChannel::Microphone, fmt::format("{:06}.opus", sequence), Bytes(100, static_cast<std::uint8_t>(sequence)), key);
    put_row(CaptureChannel::Microphone, 0);
    put_row(CaptureChannel::Microphone, 1);
    put_row(CaptureChannel::System, 4);
    put_file(CaptureChannel::Microphone, "000004.opus", Bytes(10, 4), key);

    // Of the microphone's five files, 0 and 1 have rows, which leaves 2, 3 and 4. The second run
    // finds a row for each and adds nothing.
    EXPECT_EQ(adopt(), 3u) << "a system row for sequence 4 does not hide the microphone's file";
    EXPECT_EQ(adopt(), 0u);

    auto const chunks = db::load_session_chunks(*recording.database, recording.session_id).value();
    auto const third = std::ranges::find_if(chunks, [](auto const& row) { return row.channel == "microphone" && row.sequence == 3; });
    ASSERT_NE(third, chunks.end());
    // The start is worked out from the sequence: 3 chunks of 8 seconds, or 24 seconds in
    // nanoseconds.
    EXPECT_EQ(third->start_monotonic_ns, 3 * 8'000'000'000ll);
    // The size is that of the plaintext; the sealed file's own length is not what the row records.
    EXPECT_EQ(third->size_bytes, 100);
    EXPECT_EQ(third->sha256, crypto::sha256_hex(Bytes(100, 3)));
    // A hundred equal bytes hold no audio to measure. File 4 follows this one, so it gets a full
    // chunk's length: 128000 samples in 8000 ms, or 16000 a second.
    EXPECT_EQ(third->sample_count, 128000);
    EXPECT_EQ(third->duration_ms, 8000u);
    // Three rows put in by hand and three adopted: each registration queues one upload, and the
    // second run queued no more.
    EXPECT_EQ(recording.number("SELECT count(*) FROM upload_queue WHERE session_id = ?", recording.session_id.to_string()), 6);
}

TEST_F(OrphanAdoptionTest, TakesOnlyChunkFileNames)
{
    for (auto const* name : { "x.opus", "+6.opus", "12.txt", "x.opus.tmp", "7.tmp" })
        put_file(CaptureChannel::System, name, Bytes(20, 6), key);
    // "+6.opus" is the one accepted name. The others hold the same sealed bytes, so it is the name
    // that rules them out.
    EXPECT_EQ(adopt(), 1u);
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, std::uint32_t>> { { "system", 6 } }));
}

// A temporary file is what the writer was sealing when the process ended: whole and only not
// renamed yet, or cut short.
TEST_F(OrphanAdoptionTest, SettlesTemporaryFilesLeftByAnEndedProcess)
{
    crypto::AudioKey other;
    other.bytes.fill(0x77);
    struct Case {
        char const* name;
        // The session's other chunk, sealed with this key or another; none without one.
        std::optional<bool> stored_chunk_with_our_key;
        // The temporary file: sealed with the key, sealed with another key, or cut short.
        enum { Whole, OtherKey, CutShort } temporary;
        // A file without the .tmp ending is already there, which the rename must not replace.
        bool final_exists;
        bool adopted;
        bool temporary_kept;
    };
    // When a temporary file does not open, the session's other chunk decides what that means. If
    // that chunk opens, or there is none, the file is taken as cut short and removed. If that
    // chunk does not open either, the key may be the wrong one, so the file is kept.
    Case const cases[] = {
        { "whole: adopted under its final name", true, Case::Whole, false, true, false },
        { "whole as the session's only chunk", std::nullopt, Case::Whole, false, true, false },
        { "cut short beside chunks that open", true, Case::CutShort, false, false, false },
        { "cut short as the session's only chunk", std::nullopt, Case::CutShort, false, false, false },
        { "another key's, like the session's other chunks: the key is in doubt", false, Case::OtherKey, false, false, true },
        { "a stored chunk already has its name", std::nullopt, Case::Whole, true, false, true },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // A new session for each case, so that files and rows of earlier cases are neither adopted
        // nor counted.
        recording.session_id = Uuid::random();
        ASSERT_TRUE(db::insert_session_if_missing(*recording.database,
            db::SessionIdentity { .id = recording.session_id, .title = "", .source = "test", .started_wall_time = "2026-01-01T00:00:00+00:00" })
                        .has_value());
        if (test.stored_chunk_with_our_key) {
            put_file(CaptureChannel::Microphone, "000000.opus", Bytes(40, 1), *test.stored_chunk_with_our_key ? key : other);
            put_row(CaptureChannel::Microphone, 0);
        }
        auto const temporary = folder(CaptureChannel::System) / "000002.opus.tmp";
        put_file(CaptureChannel::System, "000002.opus.tmp", Bytes(60, 2), test.temporary == Case::OtherKey ? other : key);
        // Ten bytes off the end are enough: the file keeps its name and most of its contents but
        // no longer opens.
        if (test.temporary == Case::CutShort)
            std::filesystem::resize_file(temporary, std::filesystem::file_size(temporary) - 10);
        if (test.final_exists)
            put_file(CaptureChannel::System, "000002.opus", Bytes(60, 3), other);

        ASSERT_TRUE(adopt().has_value());

        auto const system_rows = std::ranges::count_if(rows(), [](auto const& row) { return row.first == "system"; });
        // The row the test put in is on the microphone channel, so a system row can only be the
        // work of adoption.
        EXPECT_EQ(system_rows, test.adopted ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(temporary), test.temporary_kept);
        if (test.adopted) {
            EXPECT_TRUE(std::filesystem::exists(folder(CaptureChannel::System) / "000002.opus"));
        }
    }
}

TEST_F(OrphanAdoptionTest, LeavesFilesThatDoNotOpenWithTheKey)
{
    crypto::AudioKey other;
    other.bytes.fill(0x77);
    put_file(CaptureChannel::Microphone, "000000.opus", Bytes(50, 1), other);
    // Plain text that was never sealed, beside a file sealed with another key: neither opens, and
    // neither is an error for the run as a whole.
    std::ofstream(folder(CaptureChannel::Microphone) / "000001.opus") << "short";
    EXPECT_EQ(adopt(), 0u);
    // The second run shows that a refused file changes nothing: it is looked at again with the
    // same result, and it stays on disk.
    EXPECT_EQ(adopt(), 0u);
    EXPECT_TRUE(std::filesystem::exists(folder(CaptureChannel::Microphone) / "000000.opus"));
    EXPECT_TRUE(std::filesystem::exists(folder(CaptureChannel::Microphone) / "000001.opus"));
    EXPECT_TRUE(rows().empty());
}

TEST_F(OrphanAdoptionTest, TwoFilesOfOneSequenceConflict)
{
    // Both names read as sequence 7 but hold different contents, so the second cannot pass for a
    // repeat of the first.
    put_file(CaptureChannel::Microphone, "000007.opus", Bytes(30, 1), key);
    put_file(CaptureChannel::Microphone, "7.opus", Bytes(30, 2), key);
    auto const adopted = adopt();
    ASSERT_FALSE(adopted.has_value());
    EXPECT_EQ(adopted.error().kind(), ErrorKind::Database);
    // The files are registered one by one and not all or nothing, so the error does not take back
    // the row made before it.
    EXPECT_EQ(rows().size(), 1u) << "the first file stays adopted";
}

TEST_F(OrphanAdoptionTest, AChunkWrittenJustBeforeACrashIsAdopted)
{
    ChunkContext context {
        .data_dir = recording.data_dir.path(),
        .key = key,
        // The process ends between the rename and the registration.
        .register_chunk = [](db::ChunkRecord const&) -> Result<void> { return std::unexpected(AppError::internal("process ended")); },
        .file_system = file_system,
        .clock = clock,
        .sleep = [](std::chrono::milliseconds) {},
    };
    auto writer = open_chunk_writer(recording.session_id, CaptureChannel::Microphone, 0).value();
    // 5000 samples are far less than a chunk, so the write leaves it open and closing it is a
    // separate step.
    ASSERT_FALSE(write_samples(writer, std::vector<float>(5000, 0.2f), context).error.has_value());
    // Closing succeeds although the registration is refused. The file is in place and its record
    // waits in pending_registrations, where the checks below find the values to compare with.
    ASSERT_TRUE(close_chunk(writer, context).has_value());
    ASSERT_TRUE(rows().empty());

    EXPECT_EQ(adopt(), 1u);
    auto const chunks = db::load_session_chunks(*recording.database, recording.session_id).value();
    ASSERT_EQ(chunks.size(), 1u);
    // Adoption computes checksum and size from the opened file, so they equal what the writer
    // computed before sealing.
    EXPECT_EQ(chunks[0].sha256, writer.pending_registrations.at(0).sha256);
    EXPECT_EQ(chunks[0].size_bytes, writer.pending_registrations.at(0).size_bytes);
    // A recording's last chunk counts its own length, as its decoder reads it: within one 20 ms
    // Opus frame of what the writer would have registered.
    auto const& written = writer.pending_registrations.at(0);
    // 5000 samples are 312.5 ms, or 15.6 frames of 320 samples. Opus codes whole frames, so the
    // decoded length need not be exactly 5000.
    EXPECT_NEAR(chunks[0].sample_count, written.sample_count, 320);
    EXPECT_NEAR(chunks[0].duration_ms, written.duration_ms, 20);
    // Rules out the full chunk length of 8000 ms, which an adopted chunk gets when another follows
    // it.
    EXPECT_LT(chunks[0].duration_ms, 400u);
}

}
}
