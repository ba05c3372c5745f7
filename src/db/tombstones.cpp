/*
 * Keeps the retry list of discards in discard_tombstones, keyed by meeting. A discard is entered
 * by the upsert, handed out by the due query once next_retry_at has passed, then either cleared or
 * bumped to a later time. The due query only reads, so a tombstone that is neither cleared nor
 * bumped comes back on the next call.
 */
#include "db/tombstones.h"

#include <fmt/format.h>

#include "db/queue_account.h"
#include "db/sessions.h"

namespace mervalo::db {

Result<void> upsert_discard_tombstone(SharedDatabase& database, Uuid meeting_id, std::string_view idempotency_key)
{
    return database.with([&](Connection& connection) -> Result<void> {
        // On conflict retry_count and created_at are left alone, so a repeated discard keeps its
        // retry history and its place in the oldest-first order.
        TRY(connection.run(R"sql(
            INSERT INTO discard_tombstones (meeting_id, idempotency_key) VALUES (?, ?)
            ON CONFLICT(meeting_id) DO UPDATE SET idempotency_key = excluded.idempotency_key, next_retry_at = datetime('now'))sql",
            { meeting_id.to_string(), idempotency_key }));
        return {};
    });
}

// Read on every uploader tick: the text is built once and its statement kept prepared.
Result<std::vector<DiscardTombstone>> due_discard_tombstones(SharedDatabase& database, std::uint32_t limit)
{
    static std::string const sql = fmt::format(R"sql(
        SELECT meeting_id, idempotency_key, retry_count FROM discard_tombstones
        WHERE next_retry_at <= datetime('now') AND {}
        ORDER BY created_at ASC LIMIT ?)sql",
        kOwnedByBoundAccount);
    return database.with([&](Connection& connection) -> Result<std::vector<DiscardTombstone>> {
        // The account condition is part of the fixed text, so the limit is the only parameter
        // bound here.
        auto statement = TRY(connection.prepare_kept(sql, { std::int64_t { limit } }));
        std::vector<DiscardTombstone> tombstones;
        while (TRY(statement.step())) {
            tombstones.push_back(DiscardTombstone {
                .meeting_id = parse_uuid_or_nil(TRY(statement.text(0))),
                .idempotency_key = TRY(statement.text(1)),
                .retry_count = TRY(statement.int64(2)),
            });
        }
        return tombstones;
    });
}

Result<void> clear_discard_tombstone(SharedDatabase& database, Uuid meeting_id)
{
    return database.with([&](Connection& connection) -> Result<void> {
        // Deleting a meeting that has no tombstone succeeds too.
        TRY(connection.run("DELETE FROM discard_tombstones WHERE meeting_id = ?", { meeting_id.to_string() }));
        return {};
    });
}

Result<void> bump_discard_tombstone(SharedDatabase& database, Uuid meeting_id, std::string_view retry_modifier)
{
    return database.with([&](Connection& connection) -> Result<void> {
        // With "+30 seconds" at 12:00:00 the tombstone is due from 12:00:30. SQLite's datetime()
        // yields NULL for a modifier it can't parse, and a NULL time never passes the due query's
        // comparison.
        TRY(connection.run(R"sql(
            UPDATE discard_tombstones SET retry_count = retry_count + 1, next_retry_at = datetime('now', ?)
            WHERE meeting_id = ?)sql",
            { retry_modifier, meeting_id.to_string() }));
        return {};
    });
}

}
