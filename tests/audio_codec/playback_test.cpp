/*
 * Builds WAV and Ogg Opus files in memory and checks what decode_chunk, write_meeting_wav and
 * encode_wav make of them. Byte helpers stack up into whole WAV files, with sizes and tags a test
 * can falsify, while Ogg streams come from OggOpusEncoder itself. The decoding tests feed these
 * bytes straight to decode_chunk and compare samples or the exact error text. The assembly tests
 * wrap them in PlaybackChunk loaders, let write_meeting_wav order, join and mix them into a
 * MemoryFile, and compare that file with expected samples or with encode_wav's output for the same
 * track.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "audio/encoder.h"
#include "audio/playback.h"
#include "fakes/memory_file.h"
#include "ogg_pages.h"
#include "support/tone.h"

namespace mervalo::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Emits the low `width` bytes, lowest first: 16000 is 0x3E80, so width 4 gives 80 3E 00 00. Width
// must not exceed 4, since shifting a 32-bit value by 32 or more is undefined.
void append_le(Bytes& bytes, std::uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append_text(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// `declared` replaces only the size field, never the body, so a test can claim more or fewer bytes
// than really follow. No pad byte is written after an odd-sized body, which RIFF would require;
// keep bodies even, as the tests here do.
void append_chunk(Bytes& bytes, std::string_view id, Bytes const& body, std::optional<std::uint32_t> declared = {})
{
    append_text(bytes, id);
    append_le(bytes, declared.value_or(static_cast<std::uint32_t>(body.size())), 4);
    bytes.insert(bytes.end(), body.begin(), body.end());
}

// Derives byte rate and frame size from the other fields: 48000 Hz, 2 channels and 16 bits give
// 192000 and 4. Nothing is validated, because tests pass absurd values on purpose; the byte rate
// is computed in unsigned 32-bit arithmetic, so 4 GHz wraps rather than overflowing a signed type.
Bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    Bytes body;
    append_le(body, tag, 2);
    append_le(body, channels, 2);
    append_le(body, rate, 4);
    append_le(body, rate * channels * bits / 8, 4);
    append_le(body, channels * bits / 8, 2);
    append_le(body, bits, 2);
    return body;
}

// The RIFF size field stays 0 in every file built here, so the tests that expect a successful
// decode also require decode_chunk to go by the bytes it was given and not by that field.
Bytes riff(std::vector<std::pair<std::string_view, Bytes>> const& chunks)
{
    Bytes file;
    append_text(file, "RIFF");
    append_le(file, 0, 4);
    append_text(file, "WAVE");
    for (auto const& [id, body] : chunks)
        append_chunk(file, id, body);
    return file;
}

// The cast keeps the two's complement bits: -300 becomes 0xFED4 and is stored as D4 FE.
Bytes pcm16(std::vector<std::int16_t> const& samples)
{
    Bytes body;
    for (auto sample : samples)
        append_le(body, static_cast<std::uint16_t>(sample), 2);
    return body;
}

// A 16 kHz mono 16-bit WAV: decodes to exactly its samples / 32768.
Bytes wav16k(std::vector<std::int16_t> const& samples)
{
    return riff({ { "fmt ", fmt_body(1, 1, 16000, 16) }, { "data", pcm16(samples) } });
}

// Pushes everything in one call and consumes the encoder in finish, so each call yields a complete
// stream of its own. The long mixing test encodes the same tone again to work out its expected
// track, so equal samples must give streams that decode alike.
Bytes ogg_chunk(std::vector<float> const& samples)
{
    auto encoder = OggOpusEncoder::open(7);
    EXPECT_TRUE(encoder.has_value());
    EXPECT_TRUE(encoder->push(samples).has_value());
    return *std::move(*encoder).finish();
}

// Folds both outcomes into one string so that a table row needs a single comparison; an unexpected
// success shows up as "(decoded)", which no row expects.
std::string decode_error(Bytes const& plaintext)
{
    std::vector<float> samples;
    auto const result = decode_chunk(plaintext, samples);
    return result ? std::string("(decoded)") : result.error().text();
}

struct DecodeErrorCase {
    char const* why;
    Bytes plaintext;
    std::string error;
};

TEST(DecodeChunk, RejectsWhatItCannotRead)
{
    // Tag 0xFFFE is the extensible format, whose 40-byte body holds the real format code at offset
    // 24. The resize zero-fills the added 24 bytes and the 1 written there means PCM, so the error
    // must say format=1 and not 65534.
    Bytes extensible_pcm8 = fmt_body(0xFFFE, 1, 16000, 8);
    extensible_pcm8.resize(40);
    extensible_pcm8[24] = 1;

    Bytes truncated = riff({ { "fmt ", fmt_body(1, 1, 16000, 16) } });
    // Declares 100 bytes of data but supplies only 4.
    append_chunk(truncated, "data", pcm16({ 1, 2 }), 100);

    // 3200 samples are 0.2 s, little enough for a single audio page. Losing the last 40 bytes
    // leaves no complete audio page, hence an error, whereas a longer stream that is cut keeps its
    // earlier pages.
    Bytes short_ogg = ogg_chunk(test::tone(3200, 440.0));
    short_ogg.resize(short_ogg.size() - 40);

    // Rows aimed at later checks must be long enough to pass the size check first. The file with
    // only an empty data sub-chunk is 12 + 8 = 20 bytes and too small; the one with a format block
    // and empty data is 12 + 24 + 8 = 44 bytes and gets as far as "no samples".
    DecodeErrorCase const cases[] = {
        { "neither Ogg nor RIFF/WAVE", Bytes(100, 'x'), "unsupported playback format" },
        { "a RIFF header without room for the format", riff({ { "data", {} } }), "wav too small" },
        { "a sub-chunk that runs past the end", truncated, "wav chunk truncated" },
        { "a format block under 16 bytes", riff({ { "fmt ", Bytes(14, 0) }, { "data", Bytes(20, 0) } }), "wav fmt too small" },
        { "no data sub-chunk", riff({ { "fmt ", fmt_body(1, 1, 16000, 16) }, { "LIST", Bytes(8, 0) } }), "wav missing data" },
        { "no format sub-chunk", riff({ { "data", Bytes(24, 0) }, { "LIST", Bytes(8, 0) } }), "wav missing fmt" },
        { "zero channels", riff({ { "fmt ", fmt_body(1, 0, 16000, 16) }, { "data", Bytes(4, 0) } }), "wav missing fmt" },
        { "8-bit PCM", riff({ { "fmt ", fmt_body(1, 1, 16000, 8) }, { "data", Bytes(4, 0) } }), "unsupported wav format=1 bits=8" },
        { "24-bit PCM", riff({ { "fmt ", fmt_body(1, 1, 16000, 24) }, { "data", Bytes(6, 0) } }), "unsupported wav format=1 bits=24" },
        { "extensible names its sub-format", riff({ { "fmt ", extensible_pcm8 }, { "data", Bytes(4, 0) } }), "unsupported wav format=1 bits=8" },
        { "an empty data sub-chunk", wav16k({}), "wav produced no samples" },
        { "an Ogg stream cut inside its first audio page", short_ogg, "ogg: truncated page" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(decode_error(row.plaintext), row.error);
    }
}

// A header is the file's own claim about itself: what it claims must be what audio files really
// use, and whatever it claims, decoding a 64 KB file yields at most a few seconds of track.
TEST(DecodeChunk, WavHeadersAreRefusedOutsideRealRangesAndResultsStayBounded)
{
    std::size_t const frames = 32'768; // 64 KB of 16-bit mono
    // The data body stays at 65,536 bytes whatever the header claims, so the expected sample count
    // follows from the header alone.
    auto const wav = [&](std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
        return riff({ { "fmt ", fmt_body(tag, channels, rate, bits) }, { "data", Bytes(frames * 2, 0) } });
    };
    Bytes shorter = riff({ { "fmt ", fmt_body(1, 1, 16000, 16) } });
    append_chunk(shorter, "data", Bytes(frames * 2, 0), frames * 4);
    Bytes longer = riff({ { "fmt ", fmt_body(1, 1, 16000, 16) } });
    // Declares 8 bytes, which is 4 samples, in front of 65,536 bytes of zeros. The surplus must
    // become neither audio nor an error.
    append_chunk(longer, "data", Bytes(frames * 2, 0), 8);

    struct Case {
        std::string why;
        Bytes file;
        // The refusal, or the number of 16 kHz samples decoded.
        std::variant<std::string, std::size_t> outcome;
    };
    // At 1 Hz the 32,768 frames would last 32,768 s and expand to about 524 million samples at 16
    // kHz. For accepted files the count scales with the header: 8 kHz gives two samples per frame,
    // and 32-bit floats leave half as many frames in the same bytes.
    Case const cases[] = {
        { "1 Hz would stretch 64 KB into nine hours of track", wav(1, 1, 1, 16), "wav sample rate 1 out of range" },
        { "10 Hz", wav(1, 1, 10, 16), "wav sample rate 10 out of range" },
        { "8 kHz telephone audio doubles", wav(1, 1, 8000, 16), std::size_t { 2 * frames } },
        { "4 GHz", wav(1, 1, 4'000'000'000, 16), "wav sample rate 4000000000 out of range" },
        { "no channels", wav(1, 0, 16000, 16), "wav missing fmt" },
        { "one channel", wav(1, 1, 16000, 16), std::size_t { frames } },
        { "65,535 channels", wav(1, 65535, 16000, 16), "wav channel count 65535 out of range" },
        { "8 bits", wav(1, 1, 16000, 8), "unsupported wav format=1 bits=8" },
        { "16 bits", wav(1, 1, 16000, 16), std::size_t { frames } },
        { "24 bits", wav(1, 1, 16000, 24), "unsupported wav format=1 bits=24" },
        { "32-bit integers", wav(1, 1, 16000, 32), "unsupported wav format=1 bits=32" },
        { "32-bit floats", wav(3, 1, 16000, 32), std::size_t { frames / 2 } },
        { "data shorter than declared", shorter, "wav chunk truncated" },
        { "data longer than declared: only the declared part is audio", longer, std::size_t { 4 } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        std::vector<float> samples;
        auto const decoded = decode_chunk(row.file, samples);
        if (auto const* refusal = std::get_if<std::string>(&row.outcome)) {
            // ASSERT and not EXPECT: the next line reads error(), which exists only when decoding
            // failed.
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error().text(), *refusal);
        } else {
            ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
            EXPECT_EQ(samples.size(), std::get<std::size_t>(row.outcome));
        }
    }
}

TEST(DecodeChunk, ReadsPcmAndFloatWav)
{
    std::vector<float> samples;
    ASSERT_TRUE(decode_chunk(wav16k({ -32768, 16384, 0 }), samples).has_value());
    EXPECT_EQ(samples, (std::vector<float> { -1.0f, 0.5f, 0.0f }));

    Bytes floats;
    for (float value : { 0.25f, 0.75f, -0.5f, -0.5f }) {
        // Copies the bit pattern of the float; a plain conversion to an integer would turn 0.25
        // into 0.
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        append_le(floats, bits, 4);
    }
    // Two stereo frames are averaged to mono: (0.25 + 0.75) / 2 = 0.5 and (-0.5 - 0.5) / 2 = -0.5.
    // The vector still holds the previous result, so this also requires decode_chunk to replace
    // its contents instead of appending.
    ASSERT_TRUE(decode_chunk(riff({ { "fmt ", fmt_body(3, 2, 16000, 32) }, { "data", floats } }), samples).has_value());
    EXPECT_EQ(samples, (std::vector<float> { 0.5f, -0.5f }));
}

TEST(DecodeChunk, ResamplesWavTo16kMonoIncludingTheLastPartialWindow)
{
    // 9602 values are 4801 stereo frames. Going from 48 to 16 kHz takes three frames per output
    // sample, so one frame is left over; 8192 / 32768 is 0.25.
    std::vector<std::int16_t> stereo48k(2 * 4800 + 2, 8192);
    std::vector<float> samples;
    ASSERT_TRUE(decode_chunk(riff({ { "fmt ", fmt_body(1, 2, 48000, 16) }, { "data", pcm16(stereo48k) } }), samples).has_value());
    EXPECT_EQ(samples.size(), 1601u) << "4801 frames: 1600 full windows and one cut short";
    // The short window must be averaged over the one frame it has; dividing by three would give
    // about 0.083.
    EXPECT_EQ(samples.back(), 0.25f);

    // Long files are converted a block at a time; the blocks' seams leave no trace.
    std::vector<std::int16_t> long_stereo48k(2 * 40'001, 8192);
    ASSERT_TRUE(decode_chunk(riff({ { "fmt ", fmt_body(1, 2, 48000, 16) }, { "data", pcm16(long_stereo48k) } }), samples).has_value());
    // 40,001 frames make 13,333 full windows and one of two frames. With constant input, a window
    // split wrongly at a block seam would show as a value other than 0.25 or as a wrong count.
    EXPECT_EQ(samples.size(), 13'334u);
    EXPECT_TRUE(std::ranges::all_of(samples, [](float sample) { return sample == 0.25f; }));
}

TEST(DecodeChunk, OggCutMidStreamKeepsTheAudioBeforeTheCut)
{
    auto const stream = ogg_chunk(test::tone(128000, 440.0));
    Bytes const cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() * 3 / 4));
    std::vector<float> samples;
    ASSERT_TRUE(decode_chunk(cut, samples).has_value());
    // A 20 ms Opus frame is 320 samples at 16 kHz, and an Ogg page has room for at most 255
    // segments. The cut falls in a later page, so 81,600 samples less 104 of pre-skip remain.
    EXPECT_EQ(samples.size(), 255u * 320 - 104) << "up to the last complete page's granule, less the pre-skip";
}

TEST(DecodeChunk, AStreamEndingWithinThePreSkipIsEmpty)
{
    auto stream = ogg_chunk(test::tone(640, 440.0));
    // Opus granules count 48 kHz samples, so 314 is 104 whole samples at 16 kHz, exactly the
    // pre-skip taken off in the test above. Nothing is left, and for Ogg that is a success with no
    // samples, unlike an empty WAV.
    test::rewrite_last_page_granule(stream, 314);
    std::vector<float> samples { 1.0f };
    ASSERT_TRUE(decode_chunk(stream, samples).has_value());
    EXPECT_TRUE(samples.empty());
}

TEST(DecodeChunk, ADamagedFirstPageIsAnError)
{
    auto stream = ogg_chunk(test::tone(640, 440.0));
    stream[stream.size() - 1] ^= 0xff;
    test::rewrite_last_page_granule(stream, 314);
    // The first page has a 27-byte header and a one-entry segment table, so its payload starts at
    // byte 28. With the same final granule as the test above, the result must now be an error and
    // not an empty success.
    stream[30] ^= 0xff; // inside the OpusHead page, whose checksum no longer matches
    EXPECT_EQ(decode_error(stream), "ogg: damaged page");
}

// A chunk whose plaintext is at hand, or that cannot be read when there is none.
PlaybackChunk chunk(std::string channel, std::uint32_t sequence, std::optional<Bytes> plaintext)
{
    // The lambda is not mutable, so each call returns a copy and the loader can be called
    // repeatedly. An empty optional stands for a chunk that cannot be read.
    return { std::move(channel), sequence, [plaintext = std::move(plaintext)] { return plaintext; } };
}

// The WAV file the assembly writes.
Result<Bytes> assembled(std::vector<PlaybackChunk> chunks)
{
    test::MemoryFile file;
    TRY(write_meeting_wav(std::move(chunks), file));
    return file.bytes;
}

std::vector<std::int16_t> wav_samples(Bytes const& wav)
{
    // Expects at least the 44-byte header; a shorter file would wrap the unsigned subtraction. The
    // copy below takes the samples as stored, so it relies on a little-endian host.
    EXPECT_EQ(wav.size(), wav_file_size((wav.size() - 44) / 2));
    std::vector<std::int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
}

// Negative samples survive the trip through float and back exactly; positive ones lose one
// step, since the WAV writer scales them by 32767.
TEST(WriteMeetingWav, ButtsChunksEndToEndInSequenceOrder)
{
    std::vector<PlaybackChunk> chunks;
    // Pushed out of order and with sequence 2 absent: the result has just four samples, so a
    // missing number leaves no silence behind.
    chunks.push_back(chunk("microphone", 3, wav16k({ -300 })));
    chunks.push_back(chunk("microphone", 0, wav16k({ -100, -101 })));
    chunks.push_back(chunk("microphone", 1, wav16k({ -200 })));
    test::MemoryFile file;
    auto const result = write_meeting_wav(std::move(chunks), file);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(wav_samples(file.bytes), (std::vector<std::int16_t> { -100, -101, -200, -300 }));
    EXPECT_EQ(file.bytes, encode_wav(std::vector<float> { -100 / 32768.0f, -101 / 32768.0f, -200 / 32768.0f, -300 / 32768.0f }));
    EXPECT_DOUBLE_EQ(result->duration_seconds(), 4.0 / 16000.0);
    EXPECT_EQ(result->file_size(), file.bytes.size());
}

TEST(WriteMeetingWav, MixesMicrophoneAndSystemClampedToTheLongerTrack)
{
    std::vector<PlaybackChunk> chunks;
    chunks.push_back(chunk("system", 0, wav16k({ -1000, 30000, -30000, -5 })));
    // Sample by sample: -10 - 1000 = -1010, then 60000 and -60000 clamp to the 16-bit limits, and
    // -5 stands alone because the microphone track has ended. The zoom track adds neither sound
    // nor its extra length.
    chunks.push_back(chunk("microphone", 0, wav16k({ -10, 30000, -30000 })));
    chunks.push_back(chunk("zoom", 0, wav16k({ 7, 7, 7, 7, 7, 7 })));
    auto const wav = assembled(std::move(chunks));
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav_samples(*wav), (std::vector<std::int16_t> { -1010, 32767, -32768, -5 }));
}

TEST(WriteMeetingWav, OtherChannelsPlayOnlyWithoutMicrophoneOrSystemAudio)
{
    std::vector<PlaybackChunk> chunks;
    // This chunk can be read but not decoded. The fallback to other channels therefore depends on
    // audio actually obtained, not on whether a microphone chunk exists.
    chunks.push_back(chunk("microphone", 0, Bytes(64, 'x')));
    chunks.push_back(chunk("legacy", 0, wav16k({ -42 })));
    auto const wav = assembled(std::move(chunks));
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav_samples(*wav), (std::vector<std::int16_t> { -42 }));
}

TEST(WriteMeetingWav, FailsWithNothingToPlay)
{
    EXPECT_EQ(assembled({}).error(), AppError::not_found());

    std::vector<PlaybackChunk> unreadable;
    unreadable.push_back(chunk("microphone", 0, std::nullopt));
    unreadable.push_back(chunk("legacy", 0, std::nullopt));
    EXPECT_EQ(assembled(std::move(unreadable)).error(), AppError::not_found()) << "no chunk could be read";

    // Once at least one chunk could be read, the failure is an encoder error instead of not_found,
    // even though another chunk in the same list is unreadable.
    std::vector<PlaybackChunk> undecodable;
    undecodable.push_back(chunk("microphone", 0, Bytes(64, 'x')));
    undecodable.push_back(chunk("system", 0, wav16k({})));
    undecodable.push_back(chunk("system", 1, std::nullopt));
    EXPECT_EQ(assembled(std::move(undecodable)).error(), AppError::encoder("no decodable chunks"));
}

// Blocks of the mix end inside chunks and chunks end inside blocks: the samples still line up.
TEST(WriteMeetingWav, StreamsLongOggTracksOfBothChannelsInBlocks)
{
    auto const speech = test::tone(128000, 440.0, 0.3f);
    auto const music = test::tone(64000, 700.0, 0.3f);
    std::vector<PlaybackChunk> chunks;
    chunks.push_back(chunk("microphone", 1, ogg_chunk(speech)));
    chunks.push_back(chunk("microphone", 0, ogg_chunk(speech)));
    chunks.push_back(chunk("system", 0, ogg_chunk(music)));
    chunks.push_back(chunk("system", 1, ogg_chunk(music)));
    chunks.push_back(chunk("system", 2, ogg_chunk(music)));
    test::MemoryFile file;
    auto const result = write_meeting_wav(std::move(chunks), file);
    ASSERT_TRUE(result.has_value());
    EXPECT_DOUBLE_EQ(result->duration_seconds(), 16.0);
    EXPECT_GT(file.writes, 8) << "the WAV goes out a block at a time";

    std::vector<float> microphone_track;
    std::vector<float> system_track;
    std::vector<float> decoded;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(decode_chunk(ogg_chunk(speech), decoded).has_value());
        microphone_track.insert(microphone_track.end(), decoded.begin(), decoded.end());
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(decode_chunk(ogg_chunk(music), decoded).has_value());
        system_track.insert(system_track.end(), decoded.begin(), decoded.end());
    }
    ASSERT_EQ(microphone_track.size(), 256000u);
    ASSERT_EQ(system_track.size(), 192000u);
    auto mix = microphone_track;
    // Runs over the shorter system track only, so the last 64,000 microphone samples stay as they
    // are, just as the assembly must leave them.
    std::ranges::transform(system_track, mix, mix.begin(), std::plus<float> {});
    EXPECT_EQ(file.bytes, encode_wav(mix));
}

TEST(EncodeWav, WritesTheHeaderAndConvertsSamples)
{
    auto const wav = encode_wav(std::vector<float> { -1.0f, 1.0f, 0.5f, 2.0f, -0.25f });
    Bytes expected_header;
    append_text(expected_header, "RIFF");
    // The RIFF size counts everything after itself: 36 remaining header bytes plus five 2-byte
    // samples.
    append_le(expected_header, 36 + 10, 4);
    append_text(expected_header, "WAVEfmt ");
    append_le(expected_header, 16, 4);
    append_le(expected_header, 1, 2);
    append_le(expected_header, 1, 2);
    append_le(expected_header, 16000, 4);
    append_le(expected_header, 32000, 4);
    append_le(expected_header, 2, 2);
    append_le(expected_header, 16, 2);
    append_text(expected_header, "data");
    append_le(expected_header, 10, 4);
    EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 44), expected_header);
    // Positive values scale by 32767 and are cut, not rounded: 0.5 gives 16383.5 and then 16383.
    // Negative ones scale by 32768, so -0.25 is exactly -8192, and 2.0 clamps.
    EXPECT_EQ(wav_samples(wav), (std::vector<std::int16_t> { -32768, 32767, 16383, 32767, -8192 }));
}

}
}
