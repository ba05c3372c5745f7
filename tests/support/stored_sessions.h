#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "audio/audio_block.h"
#include "db/sessions.h"
#include "support/command_harness.h"
#include "util/uuid.h"

// Sessions and sealed chunk files in a harness's data folder, as a recording or an import
// leaves them behind.
namespace mervalo::test {

// A session row in the given state; its sync row comes from the schema's trigger.
void add_session_row(CommandHarness&, Uuid session_id, std::optional<Uuid> meeting_id, std::string_view state);

// Seals the plaintext with the harness's audio key into the session's chunk file and registers
// the chunk row with a pending upload.
db::ChunkRecord store_sealed_chunk(CommandHarness&, Uuid session_id, audio::CaptureChannel, std::uint32_t sequence,
    std::span<std::uint8_t const> plaintext);

}
