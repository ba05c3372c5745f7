#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "error/app_error.h"
#include "util/uuid.h"

// Discards the service has not confirmed yet: one tombstone per meeting, retried until it is.
namespace mervalo::db {

struct DiscardTombstone {
    Uuid meeting_id;
    std::string idempotency_key;
    std::int64_t retry_count { 0 };
};

// A tombstone for a meeting that has one takes the new key and is due at once.
[[nodiscard]] Result<void> upsert_discard_tombstone(SharedDatabase&, Uuid meeting_id, std::string_view idempotency_key);
// The bound account's tombstones that are due, oldest first, at most `limit`.
[[nodiscard]] Result<std::vector<DiscardTombstone>> due_discard_tombstones(SharedDatabase&, std::uint32_t limit);
[[nodiscard]] Result<void> clear_discard_tombstone(SharedDatabase&, Uuid meeting_id);
// Counts the retry and makes the tombstone due after the SQLite date modifier ("+N seconds").
[[nodiscard]] Result<void> bump_discard_tombstone(SharedDatabase&, Uuid meeting_id, std::string_view retry_modifier);

}
