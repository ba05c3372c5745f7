#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_block.h"
#include "audio/encoder.h"
#include "crypto/sealed_blob.h"
#include "db/sessions.h"
#include "error/app_error.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "util/uuid.h"

namespace mervalo::chunker {

// 8 seconds at 16 kHz.
inline constexpr std::uint64_t kChunkSamples = 128000;

// Records a persisted chunk and its upload job: on the writer's own connection when it has
// one, else on the shared database.
using RegisterChunk = std::function<Result<void>(db::ChunkRecord const&)>;

// After a registration fails, registrations wait a while before the next try: a database held
// by another process refuses each one only after its busy timeout, which the writer must not pay
// for every block and every chunk while the audio keeps coming. Shared by both channels, which
// register on the same connection.
struct RegistrationPause {
    std::optional<platform::Clock::Instant> until;
};

// How long registrations wait after one failed.
inline constexpr std::chrono::seconds kRegistrationPause { 2 };

// Everything that closing a chunk needs besides the channel's writer.
// Chunk files of a recording that are durable on disk, registered or still pending.
class ClosedChunkCount {
public:
    void add(std::uint32_t chunks)
    {
        std::lock_guard lock(m_mutex);
        m_count += chunks;
    }
    [[nodiscard]] std::uint32_t value() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    mutable std::mutex m_mutex;
    std::uint32_t m_count { 0 }; // Guarded by m_mutex.
};

struct ChunkContext {
    std::filesystem::path data_dir;
    crypto::AudioKey key;
    RegisterChunk register_chunk;
    platform::FileSystem& file_system;
    platform::Clock const& clock;
    // Waits between persist attempts; tests pass one that returns at once.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Set when the recording is thrown away; none for a chunk that is always kept.
    std::shared_ptr<std::atomic<bool> const> discarded {};
    std::shared_ptr<RegistrationPause> registration_pause = std::make_shared<RegistrationPause>();
    // Counts each chunk file the moment it is durable, before its registration, so that the
    // count never trails the recording's folder; none where nobody reads it.
    std::shared_ptr<ClosedChunkCount> durable_chunks {};
};

// Whether registrations are waiting after a failure.
[[nodiscard]] bool registrations_paused(ChunkContext const&);

// One channel's side of the chunk writer: the open chunk and where the channel's timeline stands.
struct ChunkWriter {
    Uuid session_id;
    audio::CaptureChannel channel { audio::CaptureChannel::Microphone };
    // Absent between a close and a successful reopen.
    std::optional<audio::OggOpusEncoder> encoder;
    std::uint32_t sequence { 0 };
    // Timeline sample at which the open chunk began.
    std::uint64_t chunk_start { 0 };
    // Samples of this channel written into chunks so far.
    std::uint64_t total_written { 0 };
    // Samples accepted but not yet written, because no chunk could be opened for them.
    std::vector<float> unwritten;
    // Persisted chunks whose registration failed, oldest first.
    std::vector<db::ChunkRecord> pending_registrations;
    std::uint32_t dropped_chunks { 0 };
    // Chunks lost since the last one that was persisted.
    std::uint32_t consecutive_dropped { 0 };
    // Opens the encoder of each new chunk; tests put a failing one here.
    Result<audio::OggOpusEncoder> (*open_encoder)(std::uint32_t serial) = &audio::OggOpusEncoder::open;

    [[nodiscard]] std::uint64_t open_chunk_samples() const { return total_written - chunk_start; }
};

struct ClosedChunk {
    std::uint32_t sequence { 0 };
    std::uint64_t sample_count { 0 };
    std::filesystem::path path;
};

// What a write did: the chunks it closed count even when a later step of the same write failed.
struct WriteOutcome {
    std::vector<ClosedChunk> closed;
    std::optional<AppError> error;
};

[[nodiscard]] Result<ChunkWriter> open_chunk_writer(Uuid const& session_id, audio::CaptureChannel, std::uint32_t sequence);
// Opens a fresh encoder for the sequence in place of the writer's current one.
[[nodiscard]] Result<void> advance_chunk_writer(ChunkWriter&, std::uint32_t sequence);

// Writes the samples into chunks, closing each chunk as it reaches 128,000 samples. Samples
// that cannot be written now stay in the writer and go first at the next write.
[[nodiscard]] WriteOutcome write_samples(ChunkWriter&, std::span<float const> samples, ChunkContext const&);
// Closes the open chunk early; none when it holds no samples.
[[nodiscard]] Result<std::optional<ClosedChunk>> force_chunk_boundary(ChunkWriter&, ChunkContext const&);
// Registers the pending chunks in order, unless registrations are paused; after a failure the
// rest wait for the next try.
void retry_pending_registrations(ChunkWriter&, ChunkContext const&);

}
