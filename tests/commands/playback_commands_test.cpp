/*
 * Stores sealed audio chunks for one meeting, runs the two commands that turn them into a WAV
 * file, and checks the bytes, file mode and duration that result. One command writes into the
 * playback folder and answers with a path; the other writes into the upload buffers and answers
 * with an id. Mono WAV chunks give samples that can be worked out by hand, while Opus and stereo
 * tones are checked by size and hash. Storing a chunk seals its plaintext, so a command has to
 * open, decode, join and mix before its file can match.
 */
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "audio/codec_bytes.h"
#include "audio/encoder.h"
#include "audio/playback.h"
#include "commands/playback_commands.h"
#include "crypto/sha256.h"
#include "support/command_harness.h"
#include "stored_chunks.h"
#include "support/tone.h"

namespace mervalo::commands {
namespace {

namespace fs = std::filesystem;
using audio::CaptureChannel;
using test::Bytes;
using Operation = test::FakeFileSystem::Operation;

// The empty second argument is the end-of-stream iterator. A missing file gives no bytes instead
// of an error.
Bytes read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Keeps just the permission bits. If stat fails, the zeroed struct gives mode 0, which does not
// match the 0600 the tests expect.
mode_t file_mode(fs::path const& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// A 16 kHz mono WAV chunk plaintext, as an import stores it. Negative levels survive the trip
// through the decoder and back into a WAV exactly.
Bytes wav_chunk(std::size_t samples, float level = -0.25f) { return audio::encode_wav(std::vector<float>(samples, level)); }

class PlaybackCommandsTest : public ::testing::Test {
protected:
    nlohmann::json args() const { return { { "meetingId", meeting.to_string() } }; }

    // Sessions made here share one meeting and one timestamp, so a test with two of them has to
    // set them apart itself.
    Uuid add_session()
    {
        auto const session = Uuid::random();
        test::add_session_row(m, session.to_string(), "finalized", "2026-01-01T00:00:00+00:00", meeting.to_string());
        return session;
    }

    // Covers errors that a command reports under error.code. Refused arguments come back in
    // another form, which the last test checks.
    void expect_error(std::string_view command, std::string_view code)
    {
        auto const reply = m.call(command, args());
        EXPECT_EQ(reply["ok"], false) << reply.dump();
        EXPECT_EQ(reply["error"]["code"], code) << reply.dump();
    }

    fs::path playback_path() const { return m.data / "playback" / (meeting.to_string() + ".wav"); }

    test::CommandHarness m;
    Uuid const meeting = *Uuid::parse("33333333-3333-4333-8333-333333333333");
};

TEST_F(PlaybackCommandsTest, AssemblesTheNewestSessionIntoAPrivateWavFile)
{
    auto const older = add_session();
    test::store_chunk(m, older, { .plaintext = wav_chunk(16000) });
    // The UPDATE has no WHERE clause, so it must run while the older session is the only row.
    // Moved below the next add_session(), it would age both alike.
    m.sql("UPDATE local_recording_sessions SET updated_at = datetime('now', '-1 hour')");
    auto const session = add_session();
    // Sequence 1 is stored before sequence 0, so joining the chunks in the order they were stored
    // would fail.
    test::store_chunk(m, session, { .sequence = 1, .plaintext = wav_chunk(800, -0.5f) });
    test::store_chunk(m, session, { .plaintext = wav_chunk(1600, -0.25f) });
    test::store_chunk(m, session, { .channel = CaptureChannel::System, .sequence = 0, .plaintext = wav_chunk(400, -0.25f) });

    auto const answer = m.value("assemble_meeting_playback", args());
    std::vector<std::string> keys;
    for (auto const& [key, value] : answer.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "path", "duration_seconds" })) << "the page plays the file from the shell's source";
    EXPECT_EQ(answer["path"], playback_path().string());
    EXPECT_DOUBLE_EQ(answer["duration_seconds"].get<double>(), 2400 / 16000.0);

    // The microphone track has 1600 + 800 = 2400 samples. The 400 system samples overlap its
    // start, where -0.25 plus -0.25 gives -0.5. Samples 400 to 1599 stay at -0.25, and the last
    // 800 come from sequence 1 at -0.5.
    std::vector<float> expected(2400, -0.25f);
    std::fill_n(expected.begin(), 400, -0.5f);
    std::fill(expected.begin() + 1600, expected.end(), -0.5f);
    auto const file = read_file(playback_path());
    EXPECT_EQ(file, audio::encode_wav(expected)) << "chunks in sequence order, the system sound mixed in";
    EXPECT_EQ(file_mode(playback_path()), 0600u) << "decrypted audio";

    // The track shrinks from 2400 samples to 1600, so the file goes from 4844 bytes to 3244. An
    // overwrite that kept the old tail would fail the size check.
    m.sql("DELETE FROM local_audio_chunks WHERE sequence = 1");
    auto const again = m.value("assemble_meeting_playback", args());
    EXPECT_DOUBLE_EQ(again["duration_seconds"].get<double>(), 1600 / 16000.0);
    EXPECT_EQ(read_file(playback_path()).size(), audio::wav_file_size(1600)) << "a second call overwrites the file";
}

// A silent chunk of that many samples, built without converting each one: a long recording holds
// many MiB of audio, and sanitized builds are slow per sample.
Bytes silent_wav_chunk(std::size_t samples)
{
    // Encoding no samples gives the bare 44-byte header, and resizing adds zero bytes, which are
    // silence in 16-bit audio. The header's two lengths must then be set by hand: total minus 8 at
    // offset 4, and total minus 44 at offset 40.
    auto wav = audio::encode_wav({});
    wav.resize(audio::wav_file_size(samples));
    audio::codec_bytes::put_le(wav, 4, wav.size() - 8, 4);
    audio::codec_bytes::put_le(wav, 40, wav.size() - 44, 4);
    return wav;
}

TEST_F(PlaybackCommandsTest, ALongRecordingIsWrittenWholeAndAnsweredByItsPath)
{
    // Nine minutes: past the size a page could take in one answer.
    constexpr std::size_t kSamples = 9 * 60 * 16000;
    test::store_chunk(m, add_session(), { .plaintext = silent_wav_chunk(kSamples) });

    auto const answer = m.value("assemble_meeting_playback", args());
    EXPECT_EQ(answer["path"], playback_path().string());
    EXPECT_DOUBLE_EQ(answer["duration_seconds"].get<double>(), 9 * 60.0);
    // 8640000 samples of 2 bytes plus the header come to 17280044 bytes.
    EXPECT_EQ(fs::file_size(playback_path()), audio::wav_file_size(kSamples));
}

TEST_F(PlaybackCommandsTest, AChunkThatCannotBeOpenedIsLeftOutAndTheRestPlays)
{
    auto const session = add_session();
    crypto::AudioKey other_key;
    // Sealed with this key, the first chunk cannot be opened. No silence takes its place: the
    // answer covers 800 samples, or 0.05 seconds, not 2400.
    other_key.bytes.fill(9);
    test::store_chunk(m, session, { .plaintext = wav_chunk(1600), .sealed_with = other_key });
    test::store_chunk(m, session, { .sequence = 1, .plaintext = wav_chunk(800) });

    auto const answer = m.value("assemble_meeting_playback", args());
    EXPECT_DOUBLE_EQ(answer["duration_seconds"].get<double>(), 800 / 16000.0);
}

TEST_F(PlaybackCommandsTest, NothingToPlayIsNotFoundOrAnEncoderFailure)
{
    expect_error("assemble_meeting_playback", "not_found");
    expect_error("stage_meeting_wav_export", "not_found");

    auto const session = add_session();
    auto const chunk = test::store_chunk(m, session, { .plaintext = wav_chunk(1600) });
    // The chunk row stays while its file is gone, and that counts as nothing found, just like a
    // meeting without a session.
    fs::remove(chunk.path);
    expect_error("assemble_meeting_playback", "not_found");

    // This chunk can be opened, but 64 times the letter x is neither Ogg nor WAV. Since a chunk
    // was found and no audio came out of it, the error changes from not_found to encoder_failure.
    test::store_chunk(m, session, { .channel = CaptureChannel::System, .sequence = 0, .plaintext = Bytes(64, 'x') });
    expect_error("assemble_meeting_playback", "encoder_failure");
    expect_error("stage_meeting_wav_export", "encoder_failure");
    EXPECT_FALSE(fs::exists(playback_path()));
}

TEST_F(PlaybackCommandsTest, ExportStagesTheWavInANewPrivateUploadBufferEachTime)
{
    auto const session = add_session();
    test::store_chunk(m, session, { .plaintext = wav_chunk(1600) });

    auto const first = m.value("stage_meeting_wav_export", args()).get<std::string>();
    auto const second = m.value("stage_meeting_wav_export", args()).get<std::string>();
    // A new id for each call means that a second export leaves the first buffer in place, and the
    // loop reads both.
    EXPECT_NE(first, second);
    for (auto const& id : { first, second }) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Uuid::parse(id).has_value());
        auto const buffer = m.data / "http_upload_buffers" / id;
        // A single 16 kHz mono chunk passes through unchanged, so the export equals the stored
        // plaintext byte for byte.
        EXPECT_EQ(read_file(buffer), wav_chunk(1600));
        EXPECT_EQ(file_mode(buffer), 0600u);
    }
}

TEST_F(PlaybackCommandsTest, AWavThatCannotBeWrittenWholeLeavesNoFileBehind)
{
    auto const session = add_session();
    test::store_chunk(m, session, { .plaintext = wav_chunk(100000) });

    m.file_system.fail(Operation::Write, std::errc::no_space_on_device, 2);
    expect_error("stage_meeting_wav_export", "storage_failure");
    // is_empty throws when the folder does not exist, so this also shows that the folder was made
    // before the write failed.
    EXPECT_TRUE(fs::is_empty(m.data / "http_upload_buffers")) << "no half-written decrypted audio";
    expect_error("assemble_meeting_playback", "storage_failure");
    EXPECT_FALSE(fs::exists(playback_path()));

    // A folder that cannot be created is reported with the same code as a failed write.
    m.file_system.fail(Operation::CreateDirectories, std::errc::permission_denied);
    expect_error("assemble_meeting_playback", "storage_failure");
}

// An Ogg/Opus chunk as the recorder seals it: a tone of that many samples.
Bytes opus_chunk(std::uint32_t sequence, std::size_t samples, double frequency_hz, float amplitude)
{
    // The sequence goes into the encoded stream as well as into the chunk's row, so callers pass
    // the same number to both. finish() uses up the encoder, hence the move.
    auto encoder = audio::OggOpusEncoder::open(sequence).value();
    EXPECT_TRUE(encoder.push(test::tone(samples, frequency_hz, amplitude)).has_value());
    return std::move(encoder).finish().value();
}

// A RIFF/WAVE file of 16-bit stereo at 44.1 kHz, as an import may store it.
Bytes stereo_wav_chunk(std::size_t frames)
{
    auto const left = test::tone(frames, 440.0, 0.5f, 44100.0);
    auto const right = test::tone(frames, 660.0, 0.3f, 44100.0);
    // 44 header bytes, then 4 bytes for each frame: a 16-bit left sample and a 16-bit right one.
    Bytes wav(44 + 4 * frames);
    // The literal contains zero bytes, so the length is given explicitly; a string copy would stop
    // after RIFF. The zeros hold the place of the file size written next.
    std::memcpy(wav.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
    audio::codec_bytes::put_le(wav, 4, wav.size() - 8, 4);
    audio::codec_bytes::put_le(wav, 16, 16, 4);
    audio::codec_bytes::put_le(wav, 20, 1, 2);
    audio::codec_bytes::put_le(wav, 22, 2, 2);
    audio::codec_bytes::put_le(wav, 24, 44100, 4);
    audio::codec_bytes::put_le(wav, 28, 44100 * 4, 4);
    audio::codec_bytes::put_le(wav, 32, 4, 2);
    audio::codec_bytes::put_le(wav, 34, 16, 2);
    std::memcpy(wav.data() + 36, "data", 4);
    audio::codec_bytes::put_le(wav, 40, 4 * frames, 4);
    for (std::size_t i = 0; i < frames; ++i) {
        // Going through int16_t first keeps negative samples defined, since converting a negative
        // float straight to an unsigned type is not. Frame 1 puts its left sample at byte 48 and
        // its right one at byte 50.
        audio::codec_bytes::put_le(wav, 44 + 4 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(left[i] * 32767.0f)), 2);
        audio::codec_bytes::put_le(wav, 46 + 4 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(right[i] * 32767.0f)), 2);
    }
    return wav;
}

// Fixture recordings whose WAV bytes were taken from the assembly that held each whole track in
// memory: the streamed assembly must write exactly the same file.
struct FixtureRecording {
    char const* name;
    std::vector<test::ChunkSpec> chunks;
    std::size_t wav_bytes;
    char const* wav_sha256;
};

// The sizes can be checked by hand. In the first recording the microphone chunks hold 208000
// samples, so the file's 337496 come from the longer system track. In the import, 66151 frames at
// 44.1 kHz make 24000.36 samples at 16 kHz, and the file holds 24001, or 48046 bytes.
std::vector<FixtureRecording> fixture_recordings()
{
    using enum CaptureChannel;
    // Keeps the first two thirds of the encoded bytes, so the stream breaks off without its proper
    // end. What can still be decoded has to be played.
    auto cut = opus_chunk(1, 128000, 523.0, 0.6f);
    cut.resize(cut.size() * 2 / 3);
    return {
        { "a recording: gaps, a cut tail, a damaged chunk, loud overlaps and a longer system track",
            {
                { .channel = Microphone, .sequence = 0, .plaintext = opus_chunk(0, 128000, 440.0, 0.7f) },
                { .channel = Microphone, .sequence = 1, .plaintext = opus_chunk(1, 48000, 330.0, 0.5f) },
                { .channel = Microphone, .sequence = 3, .plaintext = opus_chunk(3, 32000, 250.0, 0.6f) },
                { .channel = System, .sequence = 0, .plaintext = opus_chunk(0, 128000, 620.0, 0.6f) },
                { .channel = System, .sequence = 1, .plaintext = cut },
                { .channel = System, .sequence = 2, .plaintext = Bytes(64, 'x') },
                { .channel = System, .sequence = 4, .plaintext = opus_chunk(4, 128000, 180.0, 0.4f) },
            },
            675036, "90e522f128ca740f6d3cda29cf5ebba7890e85ceec469f13de99e056314513ef" },
        { "an import: stereo 44.1 kHz WAV chunks",
            {
                { .sequence = 0, .plaintext = stereo_wav_chunk(44100) },
                { .sequence = 1, .plaintext = stereo_wav_chunk(22051) },
            },
            48046, "16b41ac9b7c131b32a9b162c289d560c6317c9b6d01c056e94e59fcb5dcd0d2a" },
        { "system sound alone", { { .channel = System, .sequence = 0, .plaintext = opus_chunk(0, 64000, 700.0, 0.8f) } }, 128044,
            "f0f94e5cc0de42ac8ed64bf8ab5fd760a159301720e0eae7fcc9f3de127e01bb" },
    };
}

TEST_F(PlaybackCommandsTest, FixtureRecordingsPlayAndExportTheSameWavBytesAsBefore)
{
    for (auto const& recording : fixture_recordings()) {
        SCOPED_TRACE(recording.name);
        // Removes the previous fixture's session, so the commands have just one to choose from in
        // each round.
        m.sql("DELETE FROM local_recording_sessions");
        auto const session = add_session();
        for (auto const& chunk : recording.chunks)
            test::store_chunk(m, session, chunk);

        auto const answer = m.value("assemble_meeting_playback", args());
        auto const played = read_file(playback_path());
        EXPECT_EQ(played.size(), recording.wav_bytes);
        EXPECT_EQ(crypto::sha256_hex(played), recording.wav_sha256);
        // The duration must agree with the file itself: 675036 bytes less the header are 337496
        // samples, or 21.0935 seconds.
        EXPECT_DOUBLE_EQ(answer["duration_seconds"].get<double>(), static_cast<double>(played.size() - 44) / 2 / 16000.0);

        // Both commands must produce identical bytes from the same chunks, even though they write
        // to different places.
        auto const buffer = m.value("stage_meeting_wav_export", args()).get<std::string>();
        EXPECT_EQ(read_file(m.data / "http_upload_buffers" / buffer), played);
    }
}

TEST_F(PlaybackCommandsTest, AMissingOrMalformedMeetingIdIsRefusedBeforeAnyWork)
{
    for (auto const* command : { "assemble_meeting_playback", "stage_meeting_wav_export" }) {
        SCOPED_TRACE(command);
        auto const missing = m.call(command, nlohmann::json::object());
        EXPECT_EQ(missing["ok"], false);
        // Refused arguments give a top-level message. No session exists here, so a command that
        // went ahead regardless would have nothing to play.
        EXPECT_TRUE(missing.contains("message")) << missing.dump();
        auto const malformed = m.call(command, { { "meetingId", "not-a-uuid" } });
        EXPECT_TRUE(malformed.contains("message")) << malformed.dump();
    }
}

}
}
