/*
 * Checks what closing a chunk leaves behind: the file on disk, the writer's counters and the
 * chunk's registration. Each test opens a writer on a fake file system that fails on request, and
 * most fill it with a tone before the chunk is closed, by close_chunk() or by a write that
 * completes it. The waits between retries are recorded in `sleeps`, where a hook can also change
 * the world in the middle of a retry. The failure table runs all its rows on one fixture, so
 * shared state is reset before each row.
 */
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "audio/playback.h"
#include "chunker/chunk_close.h"
#include "chunker/chunk_files.h"
#include "chunker_fixture.h"
#include "crypto/sha256.h"
#include "support/tone.h"

namespace mervalo::chunker::test {
namespace {

using Operation = FakeFileSystem::Operation;
using std::chrono::milliseconds;

class CloseChunkTest : public ChunkerTest {
protected:
    // A writer whose open chunk holds `samples` of tone.
    ChunkWriter writer_holding(std::size_t samples)
    {
        auto writer = open_writer();
        // A write that reaches kChunkSamples closes that chunk on the way, so only the remainder
        // is still open when this returns.
        auto const outcome = write_samples(writer, mervalo::test::tone(samples, 440.0), context());
        EXPECT_FALSE(outcome.error.has_value());
        return writer;
    }

    std::filesystem::path final_path(std::uint32_t sequence) const
    {
        return chunk_path(data_dir.path(), session_id, audio::CaptureChannel::Microphone, sequence);
    }
};

struct CloseFailureCase {
    char const* why;
    // Runs after the writer was filled, so the trouble meets only the close. The second argument
    // is the hook called during a retry's wait.
    std::function<void(FakeFileSystem&, std::function<void()>&)> arrange;
    std::optional<AppError> error;
    // The exact waits in order; an empty list means the first attempt settled the matter.
    std::vector<milliseconds> sleeps;
};

TEST_F(CloseChunkTest, FailureTable)
{
    // There is one first attempt and up to three retries, so four failures lose the chunk and
    // three are survived. The limit of 300 MiB is 300 * 1024 * 1024 = 314,572,800 bytes, and
    // having exactly that is enough.
    CloseFailureCase const cases[] = {
        { "exactly 300 MiB free is enough",
            [](FakeFileSystem& fs, auto&) { fs.set_free_bytes(314'572'800); }, std::nullopt, {} },
        { "one byte less is a full disk at once, without retries",
            [](FakeFileSystem& fs, auto&) { fs.set_free_bytes(314'572'799); }, AppError::disk_full(314'572'799), {} },
        { "a write that keeps failing is retried three times, then dropped",
            [](FakeFileSystem& fs, auto&) { fs.fail(Operation::Write, std::errc::no_space_on_device, 4); },
            AppError::storage("no storage space"), { milliseconds(100), milliseconds(400), milliseconds(1600) } },
        { "an fsync that fails once is retried",
            [](FakeFileSystem& fs, auto&) { fs.fail(Operation::Sync, std::errc::io_error); }, std::nullopt, { milliseconds(100) } },
        { "a rename that fails three times then succeeds",
            [](FakeFileSystem& fs, auto&) { fs.fail(Operation::Rename, std::errc::resource_unavailable_try_again, 3); },
            std::nullopt, { milliseconds(100), milliseconds(400), milliseconds(1600) } },
        { "a folder that cannot be created",
            [](FakeFileSystem& fs, auto&) { fs.fail(Operation::CreateDirectories, std::errc::permission_denied, 4); },
            AppError::storage("permission denied"), { milliseconds(100), milliseconds(400), milliseconds(1600) } },
        { "a full disk on a retry after a failed rename",
            [](FakeFileSystem& fs, std::function<void()>& on_sleep) {
                fs.fail(Operation::Rename, std::errc::io_error);
                // The space vanishes during the first wait, so the row passes only if each attempt
                // checks it anew; a full disk then ends the retries after that one wait.
                on_sleep = [&fs] { fs.set_free_bytes(1000); };
            },
            AppError::disk_full(1000), { milliseconds(100) } },
        { "a recording discarded while a failed rename waits is not written again",
            [this](FakeFileSystem& fs, std::function<void()>& on_sleep) {
                fs.fail(Operation::Rename, std::errc::io_error);
                // The flag is raised during the wait, so the retry has to look at it again before
                // it writes.
                on_sleep = [this] { discarded->store(true); };
            },
            AppError::not_recording(), { milliseconds(100) } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        // Each row starts from a healthy file system and an empty folder.
        file_system.set_free_bytes(std::uint64_t { 1 } << 40);
        // A count of 0 cancels failures that an earlier row ordered but did not use up.
        for (auto operation : { Operation::Write, Operation::Sync, Operation::Rename, Operation::CreateDirectories })
            file_system.fail(operation, std::errc::io_error, 0);
        // A hook left from an earlier row would change the free space or discard the recording
        // during this row's waits.
        on_sleep = nullptr;
        discarded->store(false);
        sleeps.clear();
        std::filesystem::remove_all(data_dir.path() / "recordings");

        // Filled before the trouble is arranged, so no failure is spent on the write.
        auto writer = writer_holding(1000);
        row.arrange(file_system, on_sleep);
        auto const closed = close_chunk(writer, context());

        EXPECT_EQ(sleeps, row.sleeps);
        EXPECT_FALSE(std::filesystem::exists(temporary_chunk_path(final_path(0)))) << "no temporary file is left";
        // The number of a dropped chunk is used up as well, so the next chunk does not take its
        // place, and a new encoder is ready for it.
        EXPECT_EQ(writer.sequence, 1u) << "the writer moves on either way";
        EXPECT_TRUE(writer.encoder.has_value());
        if (row.error) {
            ASSERT_FALSE(closed.has_value());
            EXPECT_EQ(closed.error(), *row.error);
            EXPECT_FALSE(std::filesystem::exists(final_path(0)));
            EXPECT_EQ(writer.dropped_chunks, 1u);
            EXPECT_EQ(writer.consecutive_dropped, 1u);
        } else {
            ASSERT_TRUE(closed.has_value());
            EXPECT_TRUE(std::filesystem::exists(final_path(0)));
            EXPECT_EQ(writer.dropped_chunks, 0u);
        }
    }
}

TEST_F(CloseChunkTest, DurableChunkHasItsRecordAndSyncedFolder)
{
    // The write itself closes the first chunk, and 500 samples stay open for the close further
    // down.
    auto writer = writer_holding(kChunkSamples + 500);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(file_system.calls(Operation::SyncDirectory), 1) << "the folder is synced after the rename";

    auto const& record = registered[0];
    EXPECT_EQ(record.session_id, session_id);
    EXPECT_EQ(record.channel, "microphone");
    EXPECT_EQ(record.sequence, 0u);
    EXPECT_EQ(record.path, final_path(0).string());
    EXPECT_EQ(record.start_monotonic_ns, 0);
    EXPECT_EQ(record.sample_count, 128000);
    // 128,000 samples at 16 kHz last 8 seconds.
    EXPECT_EQ(record.duration_ms, 8000u);
    EXPECT_EQ(record.state, "closed");

    auto const sealed = file_system.read_file(final_path(0));
    ASSERT_TRUE(sealed.has_value());
    auto const plaintext = crypto::open_sealed(key, *sealed);
    ASSERT_TRUE(plaintext.has_value());
    // The hash covers the decrypted audio and not the sealed bytes on disk, so it can be checked
    // only after opening the file with the key.
    EXPECT_EQ(record.sha256, crypto::sha256_hex(*plaintext));
    // The recorded size likewise leaves out the 28 bytes by which the sealed file is larger.
    EXPECT_EQ(record.size_bytes, static_cast<std::int64_t>(sealed->size()) - 28);
    std::vector<float> decoded;
    ASSERT_TRUE(audio::decode_chunk(*plaintext, decoded).has_value());
    EXPECT_EQ(decoded.size(), 128000u);

    EXPECT_EQ(writer.sequence, 1u);
    EXPECT_EQ(writer.chunk_start, 128000u);
    ASSERT_TRUE(close_chunk(writer, context()).has_value());
    ASSERT_EQ(registered.size(), 2u);
    // The start follows from the samples before the chunk: 128,000 / 16,000 = 8 s, in nanoseconds.
    EXPECT_EQ(registered[1].start_monotonic_ns, 8'000'000'000);
    EXPECT_EQ(registered[1].sample_count, 500);
    // 500 samples are 31.25 ms, and the fraction is dropped.
    EXPECT_EQ(registered[1].duration_ms, 31u);
}

TEST_F(CloseChunkTest, FailedRegistrationKeepsTheFileAndThePendingRecord)
{
    auto writer = writer_holding(1000);
    // Set after the writer was filled, so the failure falls on the registration made by the close.
    registrations_to_fail = 1;
    auto const closed = close_chunk(writer, context());
    ASSERT_TRUE(closed.has_value()) << "the file is durable, so the chunk counts as written";
    EXPECT_TRUE(std::filesystem::exists(final_path(0)));
    EXPECT_EQ(writer.sequence, 1u);
    ASSERT_EQ(writer.pending_registrations.size(), 1u);
    EXPECT_TRUE(registered.empty());

    // The kept record still carries sequence 0, although the writer has moved on to 1.
    retry_pending_registrations(writer, context());
    EXPECT_TRUE(writer.pending_registrations.empty());
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].sequence, 0u);
}

TEST_F(CloseChunkTest, AWriterWithoutAnOpenChunkHasNothingToClose)
{
    auto writer = open_writer();
    // Stands for a writer that has no encoder, and so no chunk in progress.
    writer.encoder.reset();
    auto const closed = close_chunk(writer, context());
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error(), AppError::encoder("no open chunk"));
    // No audio was lost, so the error is not counted as a dropped chunk.
    EXPECT_EQ(writer.dropped_chunks, 0u);
}

}
}
