/*
 * Keeps a local copy of the meeting list in one table, replaced as a whole, read back sorted, or
 * deleted from. Each public function takes the shared connection's lock once through with() and
 * does all its work inside. Helpers take the locked Connection instead of the database, because
 * the mutex is not recursive and a nested with() would deadlock.
 */
#include "db/meeting_cache.h"

#include "db/sessions.h"

namespace mervalo::db {

namespace {

std::optional<std::string> optional_uuid_text(std::optional<Uuid> const& id)
{
    // Gives the text an owner: value_or_null returns only a view into it, and the temporary lives
    // until the run call that binds it has returned.
    return id ? std::optional(id->to_string()) : std::nullopt;
}

Result<void> delete_all(Connection& connection)
{
    TRY(connection.run("DELETE FROM local_meeting_cache"));
    return {};
}

}

Result<void> replace_meeting_cache(SharedDatabase& database, std::vector<CachedMeeting> const& meetings)
{
    return database.with([&](Connection& connection) {
        // A failed insert also undoes the delete, so the previous list survives. Two entries with
        // the same meeting_id break the primary key and fail the whole replacement; an empty list
        // leaves an empty cache.
        return connection.write_transaction([&]() -> Result<void> {
            TRY(delete_all(connection));
            for (auto const& meeting : meetings) {
                TRY(connection.run(R"sql(
                    INSERT INTO local_meeting_cache (meeting_id, title, entity_name, status, started_at, duration_seconds,
                        cached_summary, audio_available, local_session_id, updated_at)
                    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, datetime('now')))sql",
                    { meeting.meeting_id.to_string(), meeting.title, value_or_null(meeting.entity_name), meeting.status,
                        value_or_null(meeting.started_at), meeting.duration_seconds, value_or_null(meeting.cached_summary),
                        std::int64_t { meeting.audio_available ? 1 : 0 }, value_or_null(optional_uuid_text(meeting.local_session_id)) }));
            }
            return {};
        });
    });
}

Result<std::vector<CachedMeeting>> load_cached_meetings(SharedDatabase& database, std::uint32_t limit)
{
    return database.with([&](Connection& connection) -> Result<std::vector<CachedMeeting>> {
        // "started_at IS NULL" yields 0 or 1 and sorts first, so starts of 10:00, none and 12:00
        // come back as 12:00, 10:00, none. The starts compare as text. Widening the limit to 64
        // bits keeps it from turning negative, which SQLite would read as no limit.
        auto statement = TRY(connection.prepare(R"sql(
            SELECT meeting_id, title, entity_name, status, started_at, duration_seconds, cached_summary, audio_available,
                   local_session_id
            FROM local_meeting_cache ORDER BY started_at IS NULL, started_at DESC LIMIT ?)sql",
            { std::int64_t { limit } }));
        std::vector<CachedMeeting> meetings;
        while (TRY(statement.step())) {
            CachedMeeting meeting;
            // Column numbers follow the SELECT list, so a change there must be repeated here. One
            // column of the wrong kind fails the whole load, and no partial list is returned.
            meeting.meeting_id = parse_uuid_or_nil(TRY(statement.text(0)));
            meeting.title = TRY(statement.text(1));
            meeting.entity_name = TRY(statement.optional_text(2));
            meeting.status = TRY(statement.text(3));
            meeting.started_at = TRY(statement.optional_text(4));
            meeting.duration_seconds = TRY(statement.int64(5));
            meeting.cached_summary = TRY(statement.optional_text(6));
            meeting.audio_available = TRY(statement.int64(7)) != 0;
            if (auto const session = TRY(statement.optional_text(8)))
                meeting.local_session_id = parse_uuid_or_nil(*session);
            meetings.push_back(std::move(meeting));
        }
        return meetings;
    });
}

Result<void> clear_meeting_cache(SharedDatabase& database)
{
    return database.with([](Connection& connection) { return delete_all(connection); });
}

Result<void> delete_cached_meeting(SharedDatabase& database, Uuid meeting_id)
{
    return database.with([&](Connection& connection) -> Result<void> {
        // An id that is not cached deletes nothing and still succeeds, as the count of changed
        // rows is dropped.
        TRY(connection.run("DELETE FROM local_meeting_cache WHERE meeting_id = ?", { meeting_id.to_string() }));
        return {};
    });
}

}
