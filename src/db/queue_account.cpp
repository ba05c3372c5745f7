/*
 * Ties the local recordings and pending discards to the account in the single queue_account row,
 * and removes that account's data on request. Binding also hands over rows that have no owner yet.
 * Deletion runs in one transaction, reports whether rows of others remain, and compacts the file
 * only in that case.
 */
#include "db/queue_account.h"

#include <fmt/format.h>

#include "db/sessions.h"

namespace mervalo::db {

namespace {

// Rebuilds the file without the space the deleted rows left, then writes the write-ahead log
// back and empties it, so that no deleted row can still be read from either file.
Result<void> compact(Connection& connection)
{
    TRY(connection.execute("VACUUM"));
    // Runs after VACUUM because in WAL mode the rebuilt pages themselves go through the log.
    auto checkpoint = TRY(connection.prepare("PRAGMA wal_checkpoint(TRUNCATE)"));
    TRY(checkpoint.step());
    return {};
}

Result<std::vector<Uuid>> session_ids(Connection& connection, std::string_view sql)
{
    auto statement = TRY(connection.prepare(sql));
    std::vector<Uuid> ids;
    while (TRY(statement.step()))
        ids.push_back(parse_uuid_or_nil(TRY(statement.text(0))));
    return ids;
}

}

Result<void> bind_queue_account(SharedDatabase& database, std::optional<Uuid> user_id)
{
    auto const text = user_id.transform([](Uuid const& id) { return id.to_string(); });
    // Holds a view into the string in text, so text has to outlive every statement below that
    // binds it.
    auto const account = value_or_null(text);
    return database.with([&](Connection& connection) {
        return connection.write_transaction([&]() -> Result<void> {
            TRY(connection.run("UPDATE queue_account SET user_id = ? WHERE id = 1", { account }));
            // Signing out only clears the binding; rows keep the owners they have.
            if (!user_id)
                return {};
            // Only ownerless rows change: with owners NULL, A and B, binding B gives B, A and B.
            TRY(connection.run("UPDATE local_recording_sessions SET owner_user_id = ? WHERE owner_user_id IS NULL", { account }));
            TRY(connection.run("UPDATE discard_tombstones SET owner_user_id = ? WHERE owner_user_id IS NULL", { account }));
            return {};
        });
    });
}

Result<std::vector<Uuid>> other_accounts_sessions(SharedDatabase& database)
{
    return database.with([&](Connection& connection) {
        return session_ids(connection, fmt::format("SELECT id FROM local_recording_sessions WHERE NOT ({})", kOwnedByBoundAccount));
    });
}

Result<OtherAccountsData> delete_bound_account_data(SharedDatabase& database)
{
    auto const owned = std::string(kOwnedByBoundAccount);
    return database.with([&](Connection& connection) -> Result<OtherAccountsData> {
        auto const others = TRY(connection.write_transaction([&]() -> Result<OtherAccountsData> {
            TRY(connection.run("DELETE FROM local_recording_sessions WHERE " + owned));
            TRY(connection.run("DELETE FROM discard_tombstones WHERE " + owned));
            // Settings and cached meetings have no owner column, so both tables are emptied
            // whatever remains for other accounts.
            TRY(connection.run("DELETE FROM app_settings"));
            TRY(connection.run("DELETE FROM local_meeting_cache"));
            // Comes after the deletes that select rows by the bound account, since it removes that
            // binding.
            TRY(connection.run("UPDATE queue_account SET user_id = NULL WHERE id = 1"));
            auto remaining = TRY(connection.prepare(
                "SELECT EXISTS (SELECT 1 FROM local_recording_sessions) OR EXISTS (SELECT 1 FROM discard_tombstones)"));
            TRY(remaining.step());
            // With no sessions but one discard left, 0 OR 1 gives 1 and the answer is Remain. The
            // statement ends with this lambda, before the COMMIT and before VACUUM, which can run
            // neither inside a transaction nor beside an active statement.
            return TRY(remaining.int64(0)) != 0 ? OtherAccountsData::Remain : OtherAccountsData::None;
        }));
        // The rows are gone either way; a failure is logged where it arises.
        if (others == OtherAccountsData::Remain)
            (void)compact(connection);
        return others;
    });
}

}
