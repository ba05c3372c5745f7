#include "commands/tombstone_commands.h"

#include "commands/retry_delay.h"
#include "db/database.h"
#include "db/tombstones.h"
#include "state/app_state.h"

namespace mervalo::commands {

namespace {

constexpr std::uint32_t kDefaultTombstoneLimit = 20;
// The longest wait of the uploader's discard schedule. A longer one would hide a discard the
// service has not accepted for good (and past the year 9999 SQLite's date functions give NULL).
constexpr std::uint64_t kMaxTombstoneDelaySeconds = 3600;

Result<nlohmann::ordered_json> pending_discard_tombstones(db::SharedDatabase& db, std::uint32_t limit)
{
    auto tombstones = nlohmann::ordered_json::array();
    for (auto const& due : TRY(db::due_discard_tombstones(db, limit))) {
        nlohmann::ordered_json tombstone;
        tombstone["meeting_id"] = due.meeting_id.to_string();
        tombstone["idempotency_key"] = due.idempotency_key;
        // Each tombstone backs off by its own failures, not by how many were due with it.
        tombstone["retry_count"] = due.retry_count;
        tombstones.push_back(std::move(tombstone));
    }
    return tombstones;
}

}

void add_tombstone_commands(CommandTable& table)
{
    table.add("upsert_discard_tombstone", [](CommandContext& context, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        auto const meeting_id = arguments.uuid("meetingId");
        TRY(db::upsert_discard_tombstone(*context.state.db, meeting_id, arguments.text("idempotencyKey")));
        return nullptr;
    });
    table.add("pending_discard_tombstones", [](CommandContext& context, Arguments const& arguments) {
        return pending_discard_tombstones(*context.state.db, arguments.optional_u32("limit").value_or(kDefaultTombstoneLimit));
    });
    table.add("clear_discard_tombstone", [](CommandContext& context, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        TRY(db::clear_discard_tombstone(*context.state.db, arguments.uuid("meetingId")));
        return nullptr;
    });
    table.add("bump_discard_tombstone", [](CommandContext& context, Arguments const& arguments) -> Result<nlohmann::ordered_json> {
        auto const meeting_id = arguments.uuid("meetingId");
        auto const delay = arguments.u64_at_most("delaySeconds", kMaxTombstoneDelaySeconds);
        TRY(db::bump_discard_tombstone(*context.state.db, meeting_id, seconds_later_modifier(delay)));
        return nullptr;
    });
}

}
