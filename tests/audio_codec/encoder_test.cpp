/*
 * Checks the Ogg Opus stream that OggOpusEncoder writes, first page by page with read_ogg_pages
 * and then by decoding it with decode_chunk and with opusfile. Samples go in at 16 kHz through
 * push, and finish pads the last partial frame, adds a silent one and closes the stream. Granule
 * positions count at 48 kHz, so one input sample is worth 3 and a frame of 320 samples is worth
 * 960. The last tests cover the serial number that tells streams apart.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <opus/opusfile.h>

#include "audio/encoder.h"
#include "audio/playback.h"
#include "ogg_pages.h"
#include "support/tone.h"

namespace mervalo::audio {
namespace {

using test::read_ogg_pages;

constexpr std::uint32_t kSerial = 0x1234abcd;

std::vector<std::uint8_t> const kOpusHead = {
    'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 0x01, 0x80, 0x3e, 0x00, 0x00, 0x00, 0x00, 0x00
};
std::vector<std::uint8_t> const kOpusTags = {
    'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 7, 0, 0, 0, 'm', 'e', 'r', 'v', 'a', 'l', 'o', 0, 0, 0, 0
};

OggOpusEncoder open_encoder()
{
    auto encoder = OggOpusEncoder::open(kSerial);
    EXPECT_TRUE(encoder.has_value());
    return std::move(*encoder);
}

// Pushes all samples in one call. finish is called on an rvalue because it uses the encoder up, so
// nothing can be pushed afterwards.
std::vector<std::uint8_t> encode_chunk(std::vector<float> const& samples)
{
    auto encoder = open_encoder();
    EXPECT_TRUE(encoder.push(samples).has_value());
    auto stream = std::move(encoder).finish();
    EXPECT_TRUE(stream.has_value());
    return std::move(*stream);
}

// Opening alone writes both header pages, before any sample arrives. Each header packet has a page
// to itself, and only the first page carries the flag that begins the stream.
TEST(OggOpusEncoder, OpensWithTheTwoHeaderPagesExactly)
{
    auto const encoder = open_encoder();
    auto const pages = read_ogg_pages(encoder.pages());
    ASSERT_EQ(pages.size(), 2u);

    EXPECT_TRUE(pages[0].begins_stream());
    EXPECT_EQ(pages[0].granule, 0);
    EXPECT_EQ(pages[0].sequence, 0u);
    ASSERT_EQ(pages[0].packets_ending_here.size(), 1u);
    EXPECT_EQ(pages[0].packets_ending_here[0], kOpusHead);

    EXPECT_FALSE(pages[1].begins_stream());
    EXPECT_EQ(pages[1].granule, 0);
    EXPECT_EQ(pages[1].sequence, 1u);
    ASSERT_EQ(pages[1].packets_ending_here.size(), 1u);
    EXPECT_EQ(pages[1].packets_ending_here[0], kOpusTags);

    for (auto const& page : pages)
        EXPECT_EQ(page.serial, kSerial);
}

TEST(OggOpusEncoder, HoldsTheNewestPacketUntilTheNextFrame)
{
    auto encoder = open_encoder();
    auto const header_bytes = encoder.pages().size();
    // 319 samples do not fill a frame of 320. The next single sample completes it, but the packet
    // is counted as written only when the following frame has been encoded.
    ASSERT_TRUE(encoder.push(std::vector<float>(319, 0.1f)).has_value());
    EXPECT_EQ(encoder.packets_written(), 0u);
    ASSERT_TRUE(encoder.push(std::vector<float>(1, 0.1f)).has_value());
    EXPECT_EQ(encoder.packets_written(), 0u) << "the first frame is encoded but held";
    ASSERT_TRUE(encoder.push(std::vector<float>(320, 0.1f)).has_value());
    EXPECT_EQ(encoder.packets_written(), 1u);
    EXPECT_EQ(encoder.pages().size(), header_bytes) << "no page before 255 lacing values";
    EXPECT_EQ(encoder.samples_pushed(), 640u);
}

TEST(OggOpusEncoder, FullChunkPageAndGranuleLayout)
{
    // 128000 samples make 400 frames, and the silent frame brings the count to 401 packets: 255 on
    // the first audio page and 146 on the last.
    auto const stream = encode_chunk(test::tone(128000, 440.0));
    auto const pages = read_ogg_pages(stream);
    ASSERT_EQ(pages.size(), 4u);

    // 401 audio packets of one lacing value each: 255 fill the first audio page.
    EXPECT_EQ(pages[2].packets_ending_here.size(), 255u);
    EXPECT_EQ(pages[2].lacing.size(), 255u);
    EXPECT_EQ(pages[2].granule, 255 * 960);
    EXPECT_FALSE(pages[2].ends_stream());

    EXPECT_EQ(pages[3].packets_ending_here.size(), 146u);
    // This is 384312, less than the 401 * 960 = 384960 that the packets hold. The smaller value
    // tells a decoder to cut the padding off the end.
    EXPECT_EQ(pages[3].granule, 128000 * 3 + 312);
    EXPECT_TRUE(pages[3].ends_stream());

    for (std::uint32_t index = 0; index < pages.size(); ++index) {
        EXPECT_EQ(pages[index].sequence, index);
        EXPECT_EQ(pages[index].serial, kSerial);
    }
}

// samples and decoded_samples count at 16 kHz, final_granule at 48 kHz.
struct FinishCase {
    char const* why;
    std::size_t samples;
    std::size_t audio_packets;
    std::int64_t final_granule;
    std::size_t decoded_samples;
};

// The last granule is samples * 3 + 312, but not below what the earlier packets already reached.
// For 1000 samples the sum is 3312, while four packets reach 3840, so 3840 is written. Decoding
// skips the first 312, which gives (3840 - 312) / 3 = 1176 samples, more than went in. A full
// chunk lies above that limit and keeps its exact length.
TEST(OggOpusEncoder, FinalGranuleAndDecodedLengthBySampleCount)
{
    FinishCase const cases[] = {
        { "one sample: the granule is raised to the last written packet", 1, 2, 960, 216 },
        { "one short of a frame: padded frame plus silent frame", 319, 2, 319 * 3 + 312, 319 },
        { "exactly one frame: the silent frame alone follows", 320, 2, 320 * 3 + 312, 320 },
        { "three frames and a partial one: raised to 4 x 960", 1000, 5, 3840, 1176 },
        { "one short of a full chunk", 127999, 401, 127999 * 3 + 312, 127999 },
        { "a full chunk decodes to exactly its samples", 128000, 401, 128000 * 3 + 312, 128000 },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        auto const stream = encode_chunk(test::tone(row.samples, 440.0));
        auto const pages = read_ogg_pages(stream);
        EXPECT_EQ(test::count_audio_packets(pages), row.audio_packets);
        EXPECT_EQ(pages.back().granule, row.final_granule);
        EXPECT_TRUE(pages.back().ends_stream());
        std::vector<float> decoded;
        ASSERT_TRUE(decode_chunk(stream, decoded).has_value());
        EXPECT_EQ(decoded.size(), row.decoded_samples);
    }
}

TEST(OggOpusEncoder, FinishingAnEmptyEncoderWritesOneSilentPacket)
{
    auto stream = open_encoder().finish();
    ASSERT_TRUE(stream.has_value());
    auto const pages = read_ogg_pages(*stream);
    EXPECT_EQ(test::count_audio_packets(pages), 1u);
    // With no samples the granule is one whole frame, not 0 * 3 + 312.
    EXPECT_EQ(pages.back().granule, 960);
}

TEST(OggOpusEncoder, ToneChunkDecodesBackAtItsFrequency)
{
    auto const stream = encode_chunk(test::tone(128000, 440.0));
    std::vector<float> decoded;
    ASSERT_TRUE(decode_chunk(stream, decoded).has_value());
    ASSERT_EQ(decoded.size(), 128000u);
    EXPECT_NEAR(test::measured_frequency(decoded), 440.0, 2.0);
    // A sine with a peak of 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
    EXPECT_NEAR(test::rms(decoded), 0.5 / std::sqrt(2.0), 0.05);
}

TEST(OggOpusEncoder, AnIndependentDecoderReadsTheChunk)
{
    auto const stream = encode_chunk(test::tone(128000, 1000.0));
    int error = 0;
    OggOpusFile* file = op_open_memory(stream.data(), stream.size(), &error);
    ASSERT_NE(file, nullptr) << "opusfile error " << error;
    EXPECT_EQ(op_channel_count(file, -1), 1);
    EXPECT_EQ(op_pcm_total(file, -1), 128000 * 3);

    std::vector<float> decoded;
    // opusfile decodes at 48 kHz, where 5760 samples are 120 ms, the longest Opus packet.
    std::vector<float> buffer(5760);
    // A result of 0 is the end and a negative one an error. Both stop the loop, and the size check
    // below then catches a stream that was cut short.
    for (int read; (read = op_read_float(file, buffer.data(), static_cast<int>(buffer.size()), nullptr)) > 0;)
        decoded.insert(decoded.end(), buffer.begin(), buffer.begin() + read);
    op_free(file);
    EXPECT_EQ(decoded.size(), 128000u * 3);
    EXPECT_NEAR(test::measured_frequency(decoded, 48000.0), 1000.0, 5.0);
}

TEST(StreamSerial, MixesChannelSequenceAndTheSessionIdsTail)
{
    auto const session = *Uuid::parse("6f9619ff-8b86-4d01-b42d-00c0deadbeef");
    // The three parts are joined by XOR, here 0xceadbeef. Sequence 42 changes only low bits and
    // gives 0xceadbec5.
    EXPECT_EQ(stream_serial(session, CaptureChannel::Microphone, 0), 0x10000000u ^ 0xdeadbeefu);
    EXPECT_EQ(stream_serial(session, CaptureChannel::System, 0), 0x20000000u ^ 0xdeadbeefu);
    EXPECT_EQ(stream_serial(session, CaptureChannel::Microphone, 42), 0x10000000u ^ 42u ^ 0xdeadbeefu);
    EXPECT_EQ(stream_serial(session, CaptureChannel::Microphone, 0) ^ stream_serial(session, CaptureChannel::System, 0),
        0x30000000u) << "the channels differ only in bits 28 and 29";
}

}
}
