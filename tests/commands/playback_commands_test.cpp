#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "audio/codec_bytes.h"
#include "audio/playback.h"
#include "commands/playback_commands.h"
#include "support/command_harness.h"
#include "stored_chunks.h"
#include "util/base64.h"

namespace mervalo::commands {
namespace {

namespace fs = std::filesystem;
using audio::CaptureChannel;
using test::Bytes;
using Operation = test::FakeFileSystem::Operation;

Bytes read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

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

    Uuid add_session()
    {
        auto const session = Uuid::random();
        test::add_session_row(m, session.to_string(), "finalized", "2026-01-01T00:00:00+00:00", meeting.to_string());
        return session;
    }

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
    m.sql("UPDATE local_recording_sessions SET updated_at = datetime('now', '-1 hour')");
    auto const session = add_session();
    test::store_chunk(m, session, { .sequence = 1, .plaintext = wav_chunk(800, -0.5f) });
    test::store_chunk(m, session, { .plaintext = wav_chunk(1600, -0.25f) });
    test::store_chunk(m, session, { .channel = CaptureChannel::System, .sequence = 0, .plaintext = wav_chunk(400, -0.25f) });

    auto const answer = m.value("assemble_meeting_playback", args());
    std::vector<std::string> keys;
    for (auto const& [key, value] : answer.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "path", "duration_seconds", "wav_base64" }));
    EXPECT_EQ(answer["path"], playback_path().string());
    EXPECT_DOUBLE_EQ(answer["duration_seconds"].get<double>(), 2400 / 16000.0);

    std::vector<float> expected(2400, -0.25f);
    std::fill_n(expected.begin(), 400, -0.5f);
    std::fill(expected.begin() + 1600, expected.end(), -0.5f);
    auto const file = read_file(playback_path());
    EXPECT_EQ(file, audio::encode_wav(expected)) << "chunks in sequence order, the system sound mixed in";
    EXPECT_EQ(answer["wav_base64"], base64_encode(file));
    EXPECT_EQ(file_mode(playback_path()), 0600u) << "decrypted audio";

    m.sql("DELETE FROM local_audio_chunks WHERE sequence = 1");
    auto const again = m.value("assemble_meeting_playback", args());
    EXPECT_DOUBLE_EQ(again["duration_seconds"].get<double>(), 1600 / 16000.0);
    EXPECT_EQ(read_file(playback_path()).size(), audio::wav_file_size(1600)) << "a second call overwrites the file";
}

// The WAV grows by two bytes a sample: 8,388,586 samples make exactly 16 MiB with the header,
// one sample more is the smallest file past the limit.
constexpr std::size_t kSamplesAtInlineLimit = (kInlinePlaybackBytes - 44) / 2;

// A silent chunk of that many samples, built without converting each one: the boundary cases
// hold 16 MiB of audio, and sanitized builds are slow per sample.
Bytes silent_wav_chunk(std::size_t samples)
{
    auto wav = audio::encode_wav({});
    wav.resize(audio::wav_file_size(samples));
    audio::codec_bytes::put_le(wav, 4, wav.size() - 8, 4);
    audio::codec_bytes::put_le(wav, 40, wav.size() - 44, 4);
    return wav;
}

TEST_F(PlaybackCommandsTest, AWavOfExactly16MiBIsAlsoAnsweredInline)
{
    ASSERT_EQ(audio::wav_file_size(kSamplesAtInlineLimit), 16'777'216u);
    test::store_chunk(m, add_session(), { .plaintext = silent_wav_chunk(kSamplesAtInlineLimit) });

    auto const answer = m.value("assemble_meeting_playback", args());
    ASSERT_TRUE(answer["wav_base64"].is_string());
    EXPECT_EQ(answer["wav_base64"].get<std::string>().size(), 16'777'216u / 3 * 4 + 4);
    EXPECT_EQ(fs::file_size(playback_path()), 16'777'216u);
}

TEST_F(PlaybackCommandsTest, AWavPast16MiBIsOnlyWritten)
{
    test::store_chunk(m, add_session(), { .plaintext = silent_wav_chunk(kSamplesAtInlineLimit + 1) });

    auto const answer = m.value("assemble_meeting_playback", args());
    EXPECT_TRUE(answer["wav_base64"].is_null());
    EXPECT_EQ(fs::file_size(playback_path()), 16'777'218u) << "the file is written either way";
}

TEST_F(PlaybackCommandsTest, AChunkThatCannotBeOpenedIsLeftOutAndTheRestPlays)
{
    auto const session = add_session();
    crypto::AudioKey other_key;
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
    fs::remove(chunk.path);
    expect_error("assemble_meeting_playback", "not_found");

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
    EXPECT_NE(first, second);
    for (auto const& id : { first, second }) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Uuid::parse(id).has_value());
        auto const buffer = m.data / "http_upload_buffers" / id;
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
    EXPECT_TRUE(fs::is_empty(m.data / "http_upload_buffers")) << "no half-written decrypted audio";
    expect_error("assemble_meeting_playback", "storage_failure");
    EXPECT_FALSE(fs::exists(playback_path()));

    m.file_system.fail(Operation::CreateDirectories, std::errc::permission_denied);
    expect_error("assemble_meeting_playback", "storage_failure");
}

TEST_F(PlaybackCommandsTest, AMissingOrMalformedMeetingIdIsRefusedBeforeAnyWork)
{
    for (auto const* command : { "assemble_meeting_playback", "stage_meeting_wav_export" }) {
        SCOPED_TRACE(command);
        auto const missing = m.call(command, nlohmann::json::object());
        EXPECT_EQ(missing["ok"], false);
        EXPECT_TRUE(missing.contains("message")) << missing.dump();
        auto const malformed = m.call(command, { { "meetingId", "not-a-uuid" } });
        EXPECT_TRUE(malformed.contains("message")) << malformed.dump();
    }
}

}
}
