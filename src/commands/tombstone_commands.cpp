#include "commands/tombstone_commands.h"

#include <algorithm>

#include "commands/retry_delay.h"
#include "db/database.h"
#include "db/sessions.h"
#include "state/app_state.h"

namespace mervalo::commands {

namespace {

constexpr std::uint32_t kDefaultTombstoneLimit = 20;
// SQLite's date functions give NULL past the year 9999; ten years is beyond any retry schedule.
constexpr std::uint64_t kMaxTombstoneDelaySeconds = 10ull * 366 * 24 * 3600;

Result<nlohmann::ordered_json> upsert_discard_tombstone(db::SharedDatabase& db, Uuid meeting_id, std::string const& idempotency_key)
{
    TRY(db.with([&](db::Connection& connection) {
        return connection.run(R"sql(
            INSERT INTO discard_tombstones (meeting_id, idempotency_key) VALUES (?, ?)
            ON CONFLICT(meeting_id) DO UPDATE SET idempotency_key = excluded.idempotency_key, next_retry_at = datetime('now'))sql",
            { meeting_id.to_string(), idempotency_key });
    }));
    return nullptr;
}

Result<nlohmann::ordered_json> pending_discard_tombstones(db::SharedDatabase& db, std::uint32_t limit)
{
    return db.with([&](db::Connection& connection) -> Result<nlohmann::ordered_json> {
        auto statement = TRY(connection.prepare(R"sql(
            SELECT meeting_id, idempotency_key, retry_count FROM discard_tombstones
            WHERE next_retry_at <= datetime('now') AND owner_user_id IS (SELECT user_id FROM queue_account WHERE id = 1)
            ORDER BY created_at ASC LIMIT ?)sql",
            { std::int64_t { limit } }));
        auto tombstones = nlohmann::ordered_json::array();
        while (TRY(statement.step())) {
            nlohmann::ordered_json tombstone;
            tombstone["meeting_id"] = db::parse_uuid_or_nil(TRY(statement.text(0))).to_string();
            tombstone["idempotency_key"] = TRY(statement.text(1));
            // Each tombstone backs off by its own failures, not by how many were due with it.
            tombstone["retry_count"] = TRY(statement.int64(2));
            tombstones.push_back(std::move(tombstone));
        }
        return tombstones;
    });
}

Result<nlohmann::ordered_json> clear_discard_tombstone(db::SharedDatabase& db, Uuid meeting_id)
{
    TRY(db.with([&](db::Connection& connection) {
        return connection.run("DELETE FROM discard_tombstones WHERE meeting_id = ?", { meeting_id.to_string() });
    }));
    return nullptr;
}

Result<nlohmann::ordered_json> bump_discard_tombstone(db::SharedDatabase& db, Uuid meeting_id, std::uint64_t delay_seconds)
{
    auto const modifier = seconds_later_modifier(std::min(delay_seconds, kMaxTombstoneDelaySeconds));
    TRY(db.with([&](db::Connection& connection) {
        return connection.run(R"sql(
            UPDATE discard_tombstones SET retry_count = retry_count + 1, next_retry_at = datetime('now', ?)
            WHERE meeting_id = ?)sql",
            { modifier, meeting_id.to_string() });
    }));
    return nullptr;
}

}

void add_tombstone_commands(CommandTable& table)
{
    table.add("upsert_discard_tombstone", [](CommandContext& context, Arguments const& arguments) {
        auto const meeting_id = arguments.uuid("meetingId");
        return upsert_discard_tombstone(*context.state.db, meeting_id, arguments.text("idempotencyKey"));
    });
    table.add("pending_discard_tombstones", [](CommandContext& context, Arguments const& arguments) {
        return pending_discard_tombstones(*context.state.db, arguments.optional_u32("limit").value_or(kDefaultTombstoneLimit));
    });
    table.add("clear_discard_tombstone", [](CommandContext& context, Arguments const& arguments) {
        return clear_discard_tombstone(*context.state.db, arguments.uuid("meetingId"));
    });
    table.add("bump_discard_tombstone", [](CommandContext& context, Arguments const& arguments) {
        auto const meeting_id = arguments.uuid("meetingId");
        return bump_discard_tombstone(*context.state.db, meeting_id, arguments.u64("delaySeconds"));
    });
}

}
