/*
 * Covers the way from a chunk's database row to its plaintext: the row names a file, the file is
 * looked up inside the data folder, opened with the key and compared with the row's checksum. The
 * fixture stores a file and a row that agree, and the tests then break one link at a time. Most
 * failures are checked twice, through the read that returns an error and through verify_chunk,
 * which names the fault for the same state.
 */
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chunker/chunk_files.h"
#include "chunker/chunk_reader.h"
#include "crypto/sha256.h"
#include "fakes/fake_file_system.h"
#include "recording_database.h"

namespace mervalo::chunker::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using audio::CaptureChannel;

// The stream is a temporary, so it is flushed and closed at the end of its statement, and a caller
// can read the file as soon as this returns.
void write_file(std::filesystem::path const& path, Bytes const& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test gets a new database, data folder and file system, so sequence numbers can start at 0
// every time. The key is a fixed fill, shared by the sealing helpers and the reads.
class ChunkReaderTest : public ::testing::Test {
protected:
    ChunkReaderTest() { key.bytes.fill(0x33); }

    std::filesystem::path const& data() const { return recording.data_dir.path(); }

    // A registered chunk whose file, where the chunk writer puts it, holds the blob; the row's
    // checksum is the plaintext's.
    db::ChunkRecord stored(Bytes const& blob, Bytes const& plaintext, std::uint32_t sequence = 0)
    {
        auto const path = chunk_path(data(), recording.session_id, CaptureChannel::Microphone, sequence);
        write_file(path, blob);
        db::ChunkRecord const record { .id = Uuid::random(), .session_id = recording.session_id, .channel = "microphone",
            .sequence = sequence, .path = path.string(), .sha256 = crypto::sha256_hex(plaintext) };
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and this method
        // must return the record.
        EXPECT_TRUE(db::register_chunk_on_shared(*recording.database, record).has_value());
        return record;
    }
    db::ChunkRecord sealed(Bytes const& plaintext, std::uint32_t sequence = 0)
    {
        // Blob and checksum come from the same plaintext here, so the chunk reads back. Calling
        // stored() directly lets the two disagree.
        return stored(crypto::seal(key, plaintext).value(), plaintext, sequence);
    }

    Result<StoredChunk> read(Uuid const& id) { return read_chunk_plaintext(data(), *recording.database, key, id, file_system); }

    RecordingDatabase recording;
    mervalo::test::FakeFileSystem file_system;
    crypto::AudioKey key;
};

TEST_F(ChunkReaderTest, ReturnsTheRowAndTheOpenedFile)
{
    Bytes const plaintext { 'O', 'g', 'g', 'S', 1, 2, 3 };
    auto const record = sealed(plaintext);
    auto const chunk = read(record.id);
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(chunk->record, record);
    EXPECT_EQ(chunk->plaintext, plaintext);
    // No fault is reported as an empty optional.
    EXPECT_EQ(verify_chunk(data(), key, record, file_system), std::nullopt);
}

TEST_F(ChunkReaderTest, Failures)
{
    auto const sealed_record = sealed(Bytes(10, 1));
    EXPECT_EQ(read(Uuid::random()).error(), AppError::not_found()) << "no row";

    // The failure is set again before the second call because each one serves a single read: the
    // damaged chunk further down is expected to fail at decryption, not with a leftover
    // "permission denied".
    file_system.fail(mervalo::test::FakeFileSystem::Operation::Read, std::errc::permission_denied);
    EXPECT_EQ(read(sealed_record.id).error(), AppError::storage("permission denied"));
    file_system.fail(mervalo::test::FakeFileSystem::Operation::Read, std::errc::permission_denied);
    EXPECT_EQ(verify_chunk(data(), key, sealed_record, file_system), ChunkFault::Unreadable);

    // The row stays while its file goes. The read then gives the same error as for an unknown id,
    // but verify_chunk tells a missing file from an unreadable one.
    std::filesystem::remove(sealed_record.path);
    EXPECT_EQ(read(sealed_record.id).error(), AppError::not_found()) << "no file";
    EXPECT_EQ(verify_chunk(data(), key, sealed_record, file_system), ChunkFault::Missing);

    // Forty equal bytes are no sealed blob, so opening fails before the checksum could matter.
    // Sequence 1 gives this chunk a path of its own beside sequence 0.
    auto const damaged = stored(Bytes(40, 9), Bytes(12, 9), 1);
    EXPECT_EQ(read(damaged.id).error(), AppError::encryption("decrypt failed"));
    EXPECT_EQ(verify_chunk(data(), key, damaged, file_system), ChunkFault::DoesNotOpen);
}

// Two sealed chunks whose files were swapped both open with the key; each must still refuse to
// answer for the other.
TEST_F(ChunkReaderTest, AFileHoldingAnotherChunkIsNotItsRows)
{
    // Both plaintexts are 20 bytes long, so their size cannot tell the files apart; their
    // contents, and with them the checksums in the rows, can.
    Bytes const first(20, 1);
    Bytes const second(20, 2);
    auto const zero = sealed(first, 0);
    auto const one = sealed(second, 1);
    auto const zero_file = std::filesystem::path(zero.path);
    auto const one_file = std::filesystem::path(one.path);
    auto const parked = data() / "parked";
    // The swap goes through a third name, because renaming one file straight onto the other would
    // replace it and lose a chunk.
    std::filesystem::rename(zero_file, parked);
    std::filesystem::rename(one_file, zero_file);
    std::filesystem::rename(parked, one_file);

    for (auto const& record : { zero, one }) {
        SCOPED_TRACE(record.sequence);
        EXPECT_EQ(read(record.id).error(), AppError::storage("chunk file does not match its row"));
        EXPECT_EQ(verify_chunk(data(), key, record, file_system), ChunkFault::NotItsRow);
    }
}

TEST_F(ChunkReaderTest, FilesAreFoundInThisDataFolderOnly)
{
    auto const session = recording.session_id;
    // Builds the expected folder from the channel's text, as a row stores it, and not from the
    // enum.
    auto const folder = [&](std::string_view channel) { return session_dir(data(), session) / channel; };
    struct Case {
        std::string_view why;
        std::string channel;
        std::uint32_t sequence;
        std::string stored_path;
        // Empty when the row must not lead to any file.
        std::optional<std::filesystem::path> resolved;
    };
    // The stored folder is ignored and the last part of the stored path is kept:
    // "/elsewhere/+6.opus" with sequence 6 becomes "+6.opus" in this session's microphone folder.
    // The name must also fit the row, so "000008.opus" under sequence 7 resolves to nothing. The
    // channel becomes a folder name, which is why "..", "a/b" and an empty text are refused.
    Case const cases[] = {
        { "a recorded chunk", "microphone", 42, chunk_path(data(), session, CaptureChannel::Microphone, 42).string(),
            folder("microphone") / "000042.opus" },
        { "a data folder copied from elsewhere keeps its own files", "system", 3,
            fmt::format("/old/home/Mervalo/recordings/{}/system/000003.opus", session.to_string()), folder("system") / "000003.opus" },
        { "an adopted name with a plus sign", "microphone", 6, "/elsewhere/+6.opus", folder("microphone") / "+6.opus" },
        { "an imported recording", "microphone", 0, "/elsewhere/000000.wav", folder("microphone") / "000000.wav" },
        { "an import's name on another channel", "system", 0, "/elsewhere/000000.wav", std::nullopt },
        { "a file of another sequence", "microphone", 7, "/elsewhere/000008.opus", std::nullopt },
        { "a file that is no chunk", "microphone", 0, "/etc/shadow", std::nullopt },
        { "a channel that climbs out", "..", 0, "/x/000000.opus", std::nullopt },
        { "a channel with a folder in it", "a/b", 0, "/x/000000.opus", std::nullopt },
        { "an empty channel", "", 0, "/x/000000.opus", std::nullopt },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        db::ChunkRecord const record { .session_id = session, .channel = row.channel, .sequence = row.sequence, .path = row.stored_path };
        // The test creates none of these files, so the answer rests on the row alone and not on
        // what exists.
        EXPECT_EQ(resolve_chunk_file(data(), record), row.resolved);
    }
}

TEST_F(ChunkReaderTest, AChunkRowPointingOutsideReadsNothingThere)
{
    Bytes const plaintext(16, 5);
    mervalo::test::TempDir elsewhere;
    auto const outside = elsewhere.path() / "000000.opus";
    // The outside file is sealed with the right key and matches the row's checksum, so its place
    // is the one thing that can keep it from being read.
    write_file(outside, crypto::seal(key, plaintext).value());
    db::ChunkRecord const record { .id = Uuid::random(), .session_id = recording.session_id, .channel = "microphone",
        .sequence = 0, .path = outside.string(), .sha256 = crypto::sha256_hex(plaintext) };
    ASSERT_TRUE(db::register_chunk_on_shared(*recording.database, record).has_value());

    EXPECT_EQ(read(record.id).error(), AppError::not_found()) << "the file outside is not read";
    // The row is unchanged and still holds the outside path; only a file of the same name in this
    // data folder has been added, and the same id now reads.
    write_file(chunk_path(data(), recording.session_id, CaptureChannel::Microphone, 0), crypto::seal(key, plaintext).value());
    ASSERT_TRUE(read(record.id).has_value()) << "this folder's copy is";
    EXPECT_EQ(read(record.id)->plaintext, plaintext);
}

}
}
