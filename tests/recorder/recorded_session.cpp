/*
 * Loads the session's chunk records from the database, decrypts each chunk through the chunk
 * reader and appends its decoded samples to the track of its channel. The same plaintexts then go
 * to the WAV assembly, which writes into a file in memory, and the mix is parsed back out of those
 * bytes. Failures are reported with EXPECT, so the caller still gets whatever was read up to then.
 */
#include "recorder/recorded_session.h"

#include <gtest/gtest.h>

#include "audio/playback.h"
#include "chunker/chunk_reader.h"
#include "db/sessions.h"
#include "fakes/memory_file.h"

namespace mervalo::test {

namespace {

// The 16-bit samples of a WAV file with the 44-byte header the assembly writes.
std::vector<float> wav_samples(std::vector<std::uint8_t> const& wav)
{
    std::vector<float> samples;
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
        // The low byte comes first. The bytes 0x00 0x80 make 0x8000, which the cast turns into
        // -32768 and the division into -1.0.
        auto const value = static_cast<std::int16_t>(wav[at] | (wav[at + 1] << 8));
        samples.push_back(static_cast<float>(value) / 32768.0f);
    }
    return samples;
}

}

RecordedSession read_recorded_session(recorder::Recorder& recorder, Uuid session_id)
{
    RecordedSession session;
    auto const chunks = db::load_session_chunks(recorder.db(), session_id);
    EXPECT_TRUE(chunks) << debug_string(chunks.error());
    if (!chunks)
        return session;
    session.chunk_count = chunks->size();
    std::vector<audio::PlaybackChunk> playback;
    for (auto const& record : *chunks) {
        auto stored = chunker::read_chunk_plaintext(recorder.data_dir(), recorder.db(), recorder.audio_key(), record.id);
        EXPECT_TRUE(stored) << debug_string(stored.error());
        if (!stored)
            continue;
        std::vector<float> samples;
        EXPECT_TRUE(audio::decode_chunk(stored->plaintext, samples)) << record.path;
        auto& track = session.tracks[record.channel];
        track.insert(track.end(), samples.begin(), samples.end());
        // Moves the plaintext out, so the decoding above has to come first. The callback returns a
        // copy, so it can be called more than once.
        playback.push_back({ record.channel, record.sequence, [plaintext = std::move(stored->plaintext)] { return plaintext; } });
    }
    MemoryFile wav;
    auto const assembled = audio::write_meeting_wav(std::move(playback), wav);
    EXPECT_TRUE(assembled) << debug_string(assembled.error());
    session.mix = wav_samples(wav.bytes);
    return session;
}

}
