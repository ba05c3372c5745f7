#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chunker/chunk_reader.h"
#include "crypto/sha256.h"
#include "fakes/fake_file_system.h"
#include "recording_database.h"

namespace mervalo::chunker::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ChunkReaderTest : public ::testing::Test {
protected:
    ChunkReaderTest() { key.bytes.fill(0x33); }

    // A registered chunk whose file holds the blob.
    db::ChunkRecord stored(Bytes const& blob, std::uint32_t sequence = 0)
    {
        auto const path = recording.data_dir.path() / fmt::format("{:06}.opus", sequence);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(blob.data()), static_cast<std::streamsize>(blob.size()));
        db::ChunkRecord const record { .id = Uuid::random(), .session_id = recording.session_id, .channel = "microphone",
            .sequence = sequence, .path = path.string(), .sha256 = crypto::sha256_hex(blob) };
        EXPECT_TRUE(db::register_chunk_on_shared(*recording.database, record).has_value());
        return record;
    }

    Result<StoredChunk> read(Uuid const& id) { return read_chunk_plaintext(*recording.database, key, id, file_system); }

    RecordingDatabase recording;
    mervalo::test::FakeFileSystem file_system;
    crypto::AudioKey key;
};

TEST_F(ChunkReaderTest, ReturnsTheRowAndTheOpenedFile)
{
    Bytes const plaintext { 'O', 'g', 'g', 'S', 1, 2, 3 };
    auto const record = stored(crypto::seal(key, plaintext).value());
    auto const chunk = read(record.id);
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(chunk->record, record);
    EXPECT_EQ(chunk->plaintext, plaintext);
}

TEST_F(ChunkReaderTest, Failures)
{
    auto const sealed_record = stored(crypto::seal(key, Bytes(10, 1)).value());
    EXPECT_EQ(read(Uuid::random()).error(), AppError::not_found()) << "no row";

    file_system.fail(mervalo::test::FakeFileSystem::Operation::Read, std::errc::permission_denied);
    EXPECT_EQ(read(sealed_record.id).error(), AppError::storage("permission denied"));

    std::filesystem::remove(sealed_record.path);
    EXPECT_EQ(read(sealed_record.id).error(), AppError::not_found()) << "no file";

    auto const damaged = stored(Bytes(40, 9), 1);
    EXPECT_EQ(read(damaged.id).error(), AppError::encryption("decrypt failed"));
}

}
}
