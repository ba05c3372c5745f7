#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "audio/audio_queue.h"
#include "chunker/chunk_writer.h"
#include "crypto/sealed_blob.h"
#include "db/database.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "util/uuid.h"

namespace mervalo::chunker {

// What the recording snapshot and the duration cap read of the writer, without a lock.
struct WriterProgress {
    // Samples written per channel, microphone then system.
    std::array<std::atomic<std::uint64_t>, 2> samples_written {};
    std::atomic<bool> writer_alive { true };
    // A channel has lost two or more chunks in a row, or chunks on disk wait for their rows.
    std::atomic<bool> chunks_failing { false };
};

// Everything the chunk-writer thread is given; it owns these until it ends.
struct ChunkWriterSetup {
    // The writer's own database connection; absent when it could not be opened, and then
    // chunks are registered on the shared database.
    std::unique_ptr<db::LockedConnection> dedicated_connection;
    std::shared_ptr<db::SharedDatabase> shared_database;
    std::shared_ptr<audio::AudioQueue> queue;
    std::filesystem::path data_dir;
    std::shared_ptr<WriterProgress> progress;
    std::shared_ptr<ClosedChunkCount> closed_chunks;
    Uuid session_id;
    crypto::AudioKey key;
    std::uint32_t first_microphone_sequence { 0 };
    std::uint32_t first_system_sequence { 0 };
    platform::FileSystem& file_system = platform::system_file_system();
    std::shared_ptr<platform::Clock const> clock = std::make_shared<platform::SystemClock>();
    std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    // How long, from the stop request, the writer keeps trying registrations the database refuses.
    // Longer than a stop waits for it: a stop that stops waiting leaves the session to be
    // recovered, and what the writer registers meanwhile belongs to it; a registration refused
    // for good must still not keep the thread forever.
    std::chrono::milliseconds finish_registration_budget { std::chrono::seconds(60) };
    // Set when the recording is thrown away: from then on the writer writes nothing, so a writer
    // left behind by a stop that stopped waiting cannot put chunks back into a discarded session.
    std::shared_ptr<std::atomic<bool> const> discarded;
};

// Opens both channels' encoders and starts the "mervalo-chunk-writer" thread, which cuts the
// audio into chunks until a stop is requested, then drains the queue, closes both last chunks
// and reports what it could not finish. Fails, starting nothing, when an encoder cannot open.
[[nodiscard]] Result<std::jthread> start_chunk_writer(ChunkWriterSetup);

}
