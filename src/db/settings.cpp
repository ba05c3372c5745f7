/*
 * Reads and writes rows of app_settings, each a key with a plain text value, sealed bytes, or
 * both. Every function runs one statement inside `database.with`, and TRY hands a database error
 * back to the caller. The two upserts treat the other column differently: a plain write leaves
 * sealed bytes alone, while a sealed write clears the plain text.
 */
#include "db/settings.h"

namespace mervalo::db {

// Detection reads its three modes on every pass: the statement stays prepared.
Result<std::optional<std::string>> read_setting(SharedDatabase& database, std::string_view key)
{
    return database.with([&](Connection& connection) -> Result<std::optional<std::string>> {
        auto row = TRY(connection.prepare_kept("SELECT value FROM app_settings WHERE key = ?", { key }));
        // A step without a row means the key is unset, which is a successful empty result and not
        // an error.
        if (!TRY(row.step()))
            return std::nullopt;
        return TRY(row.text(0));
    });
}

Result<void> upsert_setting(SharedDatabase& database, std::string_view key, std::string_view value)
{
    return database.with([&](Connection& connection) -> Result<void> {
        // The conflict branch doesn't name encrypted_value, so that column survives.
        TRY(connection.run(
            "INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, datetime('now')) "
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = datetime('now')",
            { key, value }));
        return {};
    });
}

Result<void> delete_setting(SharedDatabase& database, std::string_view key)
{
    return database.with([&](Connection& connection) -> Result<void> {
        // Plain and sealed values share the row, so both go.
        TRY(connection.run("DELETE FROM app_settings WHERE key = ?", { key }));
        return {};
    });
}

Result<std::optional<std::vector<std::uint8_t>>> read_sealed_setting(SharedDatabase& database, std::string_view key)
{
    return database.with([&](Connection& connection) -> Result<std::optional<std::vector<std::uint8_t>>> {
        auto row = TRY(connection.prepare("SELECT encrypted_value FROM app_settings WHERE key = ?", { key }));
        if (!TRY(row.step()))
            return std::nullopt;
        // A row written only by upsert_setting has NULL here and reads as absent.
        return row.optional_blob(0);
    });
}

Result<void> upsert_sealed_setting(SharedDatabase& database, std::string_view key, std::span<std::uint8_t const> sealed)
{
    return database.with([&](Connection& connection) -> Result<void> {
        // After this, read_setting on the same key finds a row whose value is NULL.
        TRY(connection.run(R"sql(
            INSERT INTO app_settings (key, value, encrypted_value, updated_at) VALUES (?, NULL, ?, datetime('now'))
            ON CONFLICT(key) DO UPDATE SET value = NULL, encrypted_value = excluded.encrypted_value, updated_at = datetime('now'))sql",
            { key, sealed }));
        return {};
    });
}

}
