#pragma once

#include <cstdint>

#include "chunker/chunk_writer.h"

namespace mervalo::chunker {

// Below this much free space a chunk is not written: the rest is left for the system.
inline constexpr std::uint64_t kChunkMinimumFreeBytes = 300ull * 1024 * 1024;

// Turns the writer's open chunk into a durable sealed file and its database row, then moves
// the writer on to the next sequence. A chunk that cannot be persisted is dropped and leaves a
// gap in the sequence; one whose registration fails stays on disk and on the pending list.
[[nodiscard]] Result<ClosedChunk> close_chunk(ChunkWriter&, ChunkContext const&);

// Registers the record, tracing how long it took. A failure pauses registrations for a while.
[[nodiscard]] Result<void> register_chunk_stage(ChunkContext const&, db::ChunkRecord const&);

// Books a lost chunk: its sequence is skipped for good and the next chunk starts at the
// current total.
void record_chunk_gap(ChunkWriter&, std::uint32_t failed_sequence, std::uint64_t start_sample, std::uint64_t sample_count);

}
