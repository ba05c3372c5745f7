/*
 * Runs the real chunk writer thread against a queue the test fills, then checks what it leaves in
 * the database, on disk and in its shared progress counters. The fixture owns the queue, the
 * counters and a fake file system that can be told to fail writes; setup() hands them to the
 * writer. A test sends blocks, waits on the sample counter where it needs a midway state, requests
 * a stop and joins before reading the rows.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "audio/playback.h"
#include "chunker/chunk_files.h"
#include "chunker/chunk_writer.h"
#include "chunker/writer_thread.h"
#include "crypto/sha256.h"
#include "fakes/fake_file_system.h"
#include "recording_database.h"
#include "support/tone.h"

namespace mervalo::chunker::test {
namespace {

using namespace std::chrono_literals;
using audio::CaptureChannel;

constexpr std::size_t kBlockSamples = 1600; // 100 ms, as the captures send them

class WriterThreadTest : public ::testing::Test {
protected:
    // Fixes the key and reports 1 TiB of free space, so that the result does not depend on how
    // full the machine's disk is.
    WriterThreadTest()
    {
        key.bytes.fill(0x21);
        file_system.set_free_bytes(std::uint64_t { 1 } << 40);
    }

    // Passing nullptr leaves the writer without a connection of its own, and its rows are then
    // registered through the shared database. The empty sleep function makes the pauses between
    // write attempts take no time.
    ChunkWriterSetup setup(std::unique_ptr<db::LockedConnection> dedicated)
    {
        return ChunkWriterSetup {
            .dedicated_connection = std::move(dedicated),
            .shared_database = recording.database,
            .queue = queue,
            .data_dir = recording.data_dir.path(),
            .progress = progress,
            .closed_chunks = closed_chunks,
            .session_id = recording.session_id,
            .key = key,
            .file_system = file_system,
            .sleep = [](std::chrono::milliseconds) {},
        };
    }

    // Cuts the samples into blocks of 1600; the last block holds the remainder. 320000 samples
    // give 200 full blocks, a single sample gives one block of one, and an empty vector sends
    // nothing.
    void send(CaptureChannel channel, std::vector<float> const& samples)
    {
        for (std::size_t offset = 0; offset < samples.size(); offset += kBlockSamples) {
            auto const end = std::min(samples.size(), offset + kBlockSamples);
            queue->send(audio::AudioBlock { .samples = { samples.begin() + static_cast<std::ptrdiff_t>(offset), samples.begin() + static_cast<std::ptrdiff_t>(end) },
                .channel = channel });
        }
    }

    // Waits until the writer has taken every block sent so far; the wait is generous because
    // the machine may be busy.
    void wait_for_written(CaptureChannel channel, std::uint64_t samples)
    {
        auto const deadline = std::chrono::steady_clock::now() + 120s;
        while (progress->samples_written[static_cast<std::size_t>(channel)] < samples && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // A failed ASSERT leaves only this helper, so the calling test still goes on to its stop
        // and join. Equality also catches a writer that counts more samples than were sent.
        ASSERT_EQ(progress->samples_written[static_cast<std::size_t>(channel)], samples);
    }

    RecordingDatabase recording;
    mervalo::test::FakeFileSystem file_system;
    crypto::AudioKey key;
    std::shared_ptr<audio::AudioQueue> queue = std::make_shared<audio::AudioQueue>();
    std::shared_ptr<WriterProgress> progress = std::make_shared<WriterProgress>();
    std::shared_ptr<ClosedChunkCount> closed_chunks = std::make_shared<ClosedChunkCount>();
};

TEST_F(WriterThreadTest, TwentySecondsPerChannelBecomeSealedRegisteredChunks)
{
    // This test gives the writer a dedicated connection; the other two use the shared one.
    auto dedicated = db::open_chunk_connection(*recording.database);
    ASSERT_TRUE(dedicated.has_value());
    auto writer = start_chunk_writer(setup(std::move(*dedicated))).value();
    send(CaptureChannel::Microphone, mervalo::test::tone(320000, 440.0));
    send(CaptureChannel::System, mervalo::test::tone(320000, 880.0));
    wait_for_written(CaptureChannel::Microphone, 320000);
    wait_for_written(CaptureChannel::System, 320000);
    writer.request_stop();
    writer.join();

    EXPECT_FALSE(progress->writer_alive);
    EXPECT_FALSE(progress->chunks_failing);
    // At 1600 samples per 100 ms, 320000 samples are 20 seconds. Each channel is cut into 128000 +
    // 128000 + 64000, three chunks, so two channels give six. The short last chunk is closed by
    // the stop.
    EXPECT_EQ(closed_chunks->value(), 6u);

    auto const rows = db::load_session_chunks(*recording.database, recording.session_id);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 6u);
    std::int64_t const expected_samples[] = { 128000, 128000, 64000 };
    // Rows are expected grouped by channel, the microphone's first, with sequences starting at 0
    // in each: index 4 is the system channel's sequence 1.
    for (std::size_t index = 0; index < rows->size(); ++index) {
        auto const& row = (*rows)[index];
        SCOPED_TRACE(row.path);
        EXPECT_EQ(row.channel, index < 3 ? "microphone" : "system");
        EXPECT_EQ(row.sequence, index % 3);
        EXPECT_EQ(row.sample_count, expected_samples[index % 3]);

        auto const sealed = file_system.read_file(row.path);
        ASSERT_TRUE(sealed.has_value());
        auto const plaintext = crypto::open_sealed(key, *sealed);
        ASSERT_TRUE(plaintext.has_value());
        // Hash and size describe the Opus file before sealing, so the sealed bytes must be opened
        // first to compare them.
        EXPECT_EQ(row.sha256, crypto::sha256_hex(*plaintext));
        EXPECT_EQ(row.size_bytes, static_cast<std::int64_t>(plaintext->size()));
        std::vector<float> decoded;
        ASSERT_TRUE(audio::decode_chunk(*plaintext, decoded).has_value());
        // The decoded length must match exactly, with no codec padding left at either end.
        EXPECT_EQ(static_cast<std::int64_t>(decoded.size()), row.sample_count);
        EXPECT_NEAR(mervalo::test::measured_frequency(decoded), index < 3 ? 440.0 : 880.0, 5.0);

        auto const id = row.id.to_string();
        // The two counts together prove that the chunk has exactly one queue row and that this row
        // is pending.
        EXPECT_EQ(recording.number("SELECT count(*) FROM upload_queue WHERE chunk_id = ?", id), 1);
        EXPECT_EQ(recording.number("SELECT count(*) FROM upload_queue WHERE chunk_id = ? AND status = 'pending'", id), 1);
    }

    // Anything but finished chunks left in the channel folders, such as a temporary file, fails
    // here.
    for (auto const channel : { CaptureChannel::Microphone, CaptureChannel::System }) {
        for (auto const& entry : std::filesystem::directory_iterator(channel_dir(recording.data_dir.path(), recording.session_id, channel)))
            EXPECT_EQ(entry.path().extension(), ".opus") << entry.path();
    }
}

TEST_F(WriterThreadTest, TwoLostChunksInARowMarkTheWriterFailingUntilOneIsPersisted)
{
    using Operation = mervalo::test::FakeFileSystem::Operation;
    auto writer = start_chunk_writer(setup(nullptr)).value();
    file_system.fail(Operation::Write, std::errc::io_error, 8); // four attempts for each of two chunks
    send(CaptureChannel::Microphone, std::vector<float>(2 * kChunkSamples, 0.1f));
    // The counter has to include the samples of lost chunks, or this wait would run to its
    // deadline. The failing flag is read straight afterwards, so it must be set by the time the
    // count is reached.
    wait_for_written(CaptureChannel::Microphone, 2 * kChunkSamples);
    EXPECT_TRUE(progress->chunks_failing);

    // The eight planned failures are used up, so this third chunk is written at the first attempt
    // and clears the flag.
    send(CaptureChannel::Microphone, std::vector<float>(kChunkSamples, 0.1f));
    wait_for_written(CaptureChannel::Microphone, 3 * kChunkSamples);
    EXPECT_FALSE(progress->chunks_failing);
    writer.request_stop();
    writer.join();

    auto const rows = db::load_session_chunks(*recording.database, recording.session_id);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u) << "registered on the shared database";
    EXPECT_EQ((*rows)[0].sequence, 2u) << "the lost sequences are skipped for good";
    EXPECT_EQ(closed_chunks->value(), 1u);
}

TEST_F(WriterThreadTest, StopDrainsTheQueueAndClosesAOneSampleChunk)
{
    send(CaptureChannel::System, std::vector<float>(1, 0.1f));
    // A boundary without samples on a channel that has received nothing must not create an empty
    // chunk; the single row expected below proves it.
    queue->send(audio::AudioBlock { .channel = CaptureChannel::Microphone, .boundary = true });
    auto writer = start_chunk_writer(setup(nullptr)).value();
    // Both blocks were queued before the thread started and the stop follows at once, so the row
    // exists only if the writer empties the queue before it ends.
    writer.request_stop();
    writer.join();

    auto const rows = db::load_session_chunks(*recording.database, recording.session_id);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].channel, "system");
    EXPECT_EQ((*rows)[0].sample_count, 1);
    EXPECT_FALSE(progress->writer_alive);
}

}
}
