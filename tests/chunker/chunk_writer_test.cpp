/*
 * Drives a chunk writer through blocks of samples and checks what it closes, counts, keeps and
 * registers. Samples go to the open encoder until a chunk is full; the chunk is then closed and
 * registered, and the next sequence begins. Two kinds of trouble are simulated: an encoder that
 * cannot be opened, where samples wait in the writer, and a registration that is refused, where
 * the finished chunk's record waits instead.
 */
#include <gtest/gtest.h>

#include "chunker/chunk_writer.h"
#include "chunker_fixture.h"
#include "support/tone.h"

namespace mervalo::chunker::test {
namespace {

// Takes the place of the writer's open_encoder, so every later attempt to open an encoder fails
// until it is put back.
Result<audio::OggOpusEncoder> failing_encoder(std::uint32_t)
{
    return std::unexpected(AppError::encoder("opus init: opus_encoder_create: memory allocation failed"));
}

class ChunkWriterTest : public ChunkerTest { };

TEST_F(ChunkWriterTest, ABlockPastAChunkClosesItAndStartsTheNext)
{
    auto writer = open_writer(audio::CaptureChannel::System, 4);
    // 130000 samples are one full chunk of 128000 and 2000 over. The full one closes as sequence
    // 4, and the rest opens sequence 5.
    auto const outcome = write_samples(writer, mervalo::test::tone(130000, 440.0), context());
    ASSERT_FALSE(outcome.error.has_value());
    ASSERT_EQ(outcome.closed.size(), 1u);
    EXPECT_EQ(outcome.closed[0].sequence, 4u);
    EXPECT_EQ(outcome.closed[0].sample_count, 128000u);
    EXPECT_EQ(writer.sequence, 5u);
    EXPECT_EQ(writer.open_chunk_samples(), 2000u);
    EXPECT_EQ(writer.total_written, 130000u);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].channel, "system");
}

TEST_F(ChunkWriterTest, ABoundaryClosesOnlyAChunkThatHoldsSamples)
{
    auto writer = open_writer();
    // With no samples yet, the result is a success holding an empty optional: there was no chunk
    // to close, which is not an error.
    auto const nothing = force_chunk_boundary(writer, context());
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(nothing->has_value());

    ASSERT_FALSE(write_samples(writer, std::vector<float>(5000, 0.1f), context()).error.has_value());
    auto const closed = force_chunk_boundary(writer, context());
    ASSERT_TRUE(closed.has_value());
    ASSERT_TRUE(closed->has_value());
    EXPECT_EQ((*closed)->sample_count, 5000u);
    EXPECT_EQ(writer.sequence, 1u);
    EXPECT_EQ(writer.chunk_start, 5000u);
}

TEST_F(ChunkWriterTest, AFailureAfterAClosedChunkStillCountsItAndKeepsTheRest)
{
    auto writer = open_writer();
    // The writer already holds an encoder for its first chunk, so the failure first shows when the
    // second chunk needs one, after 128000 samples.
    writer.open_encoder = failing_encoder;
    auto const outcome = write_samples(writer, std::vector<float>(130000, 0.1f), context());
    EXPECT_EQ(outcome.closed.size(), 1u) << "the chunk closed in this write is counted";
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(writer.unwritten.size(), 2000u) << "the samples after it are kept";
    EXPECT_EQ(writer.total_written, 128000u);

    writer.open_encoder = &audio::OggOpusEncoder::open;
    // The kept samples go in ahead of the new ones: 2000 + 100 gives 2100 in the open chunk, and
    // the total moves from 128000 to 130100. Kept samples are not in the total until they are
    // written.
    auto const next = write_samples(writer, std::vector<float>(100, 0.1f), context());
    ASSERT_FALSE(next.error.has_value());
    EXPECT_TRUE(writer.unwritten.empty());
    EXPECT_EQ(writer.total_written, 130100u);
    EXPECT_EQ(writer.open_chunk_samples(), 2100u);
}

TEST_F(ChunkWriterTest, KeptSamplesAreBoundedByOneChunk)
{
    auto writer = open_writer();
    // Without an encoder from the start, nothing can be written and every block is kept. Three
    // blocks make 300000 samples, of which one chunk's worth may stay.
    writer.encoder.reset();
    writer.open_encoder = failing_encoder;
    for (int block = 0; block < 3; ++block)
        EXPECT_TRUE(write_samples(writer, std::vector<float>(100000, 0.1f), context()).error.has_value());
    EXPECT_EQ(writer.unwritten.size(), kChunkSamples);
}

// A database that refuses a registration is not asked again at every block: each refusal may
// have cost its whole busy timeout.
TEST_F(ChunkWriterTest, PendingRegistrationsAreRetriedAtTheNextWriteAfterAPause)
{
    auto const shared = context();
    auto writer = open_writer();
    registrations_to_fail = 2;
    // A block of exactly one chunk closes it at once. The refused registration is no write error:
    // the record moves to pending_registrations, and the counter falls from 2 to 1.
    ASSERT_FALSE(write_samples(writer, std::vector<float>(kChunkSamples, 0.1f), shared).error.has_value());
    EXPECT_EQ(writer.pending_registrations.size(), 1u);
    ASSERT_FALSE(write_samples(writer, std::vector<float>(10, 0.1f), shared).error.has_value());
    EXPECT_EQ(registrations_to_fail, 1) << "paused: not tried again yet";

    clock.advance(kRegistrationPause);
    ASSERT_FALSE(write_samples(writer, std::vector<float>(10, 0.1f), shared).error.has_value());
    EXPECT_EQ(registrations_to_fail, 0);
    EXPECT_EQ(writer.pending_registrations.size(), 1u) << "the second attempt failed too";

    // The second refusal started a new pause, so the clock has to move again before the third
    // attempt, which succeeds and registers the chunk once.
    clock.advance(kRegistrationPause);
    ASSERT_FALSE(write_samples(writer, std::vector<float>(10, 0.1f), shared).error.has_value());
    EXPECT_TRUE(writer.pending_registrations.empty());
    EXPECT_EQ(registered.size(), 1u);
}

}
}
