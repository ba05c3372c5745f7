#pragma once

// A long recording left as a crash leaves it, for the benchmarks of what follows one: its session
// row still "recording", every chunk sealed on disk with its row and its upload job.

#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/audio_block.h"
#include "chunker/chunk_files.h"
#include "crypto/audio_key.h"
#include "crypto/random.h"
#include "crypto/sealed_blob.h"
#include "crypto/sha256.h"
#include "db/database.h"
#include "db/sessions.h"

namespace mervalo::bench {

// Chunks of random bytes (`bytes` of plaintext each), `per_channel` on each channel, in sequence
// order; answers their rows.
inline std::vector<db::ChunkRecord> leave_interrupted_recording(std::filesystem::path const& data_dir, db::SharedDatabase& database,
    crypto::AudioKey const& key, Uuid session_id, std::uint32_t per_channel, std::size_t bytes)
{
    (void)db::insert_session_if_missing(database, db::SessionIdentity { .id = session_id, .title = "", .source = "manual",
                                                      .started_wall_time = "2026-12-17T01:00:00+00:00" });
    std::vector<db::ChunkRecord> chunks;
    std::vector<std::uint8_t> plaintext(bytes);
    for (std::uint32_t sequence = 0; sequence < per_channel; ++sequence) {
        for (auto const channel : { audio::CaptureChannel::Microphone, audio::CaptureChannel::System }) {
            crypto::fill_random(plaintext);
            auto const path = chunker::chunk_path(data_dir, session_id, channel, sequence);
            std::filesystem::create_directories(path.parent_path());
            auto const sealed = crypto::seal(key, plaintext).value();
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
            db::ChunkRecord const record { .id = Uuid::random(), .session_id = session_id, .channel = std::string(audio::channel_name(channel)),
                .sequence = sequence, .path = path.string(), .start_monotonic_ns = std::int64_t { sequence } * 8'000'000'000,
                .sample_count = 128'000, .duration_ms = 8000, .sha256 = crypto::sha256_hex(plaintext),
                .size_bytes = static_cast<std::int64_t>(bytes) };
            (void)db::register_chunk_on_shared(database, record);
            chunks.push_back(record);
        }
    }
    return chunks;
}

}
