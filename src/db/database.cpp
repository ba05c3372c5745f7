#include "db/database.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "db/migrations.h"
#include "fs/private_files.h"

namespace mervalo::db {

namespace {

// SQLite creates its write-ahead log and shared-memory files with the database file's mode, so
// a database file created private keeps all three private.
Result<void> create_private_file_if_missing(std::filesystem::path const& path)
{
    int const fd = fs::open_private(path, O_RDWR | O_CREAT);
    if (fd < 0)
        return fail(AppError::database(fmt::format("unable to open database file: {}", io_error_kind_text({ errno, std::generic_category() }))));
    ::close(fd);
    return {};
}

Result<Connection> open_configured(std::filesystem::path const& file_path)
{
    auto connection = TRY(Connection::open(file_path));
    TRY(configure_connection(connection));
    return connection;
}

Result<Connection> open_migrated(std::filesystem::path const& file_path)
{
    // Must come before SQLite opens the path, since SQLite would otherwise create the missing file
    // with its own default mode.
    TRY(create_private_file_if_missing(file_path));
    auto connection = TRY(open_configured(file_path));
    TRY(run_migrations(connection));
    return connection;
}

// A file that is already gone is what the removal wanted.
void remove_database_files(std::filesystem::path const& file_path)
{
    for (std::string_view suffix : { "", "-wal", "-shm" }) {
        std::error_code ignored;
        // Appending with += adds no separator: "mervalo.sqlite" becomes "mervalo.sqlite-wal", a
        // sibling file. The empty suffix names the database itself.
        std::filesystem::remove(std::filesystem::path(file_path) += suffix, ignored);
    }
}

}

Result<std::shared_ptr<SharedDatabase>> open_database(std::filesystem::path const& file_path)
{
    return std::make_shared<SharedDatabase>(TRY(open_migrated(file_path)), file_path);
}

Result<void> SharedDatabase::recreate_empty()
{
    if (!m_file_path)
        return fail(AppError::database("an in-memory database has no files to recreate"));
    return with([this](Connection& connection) -> Result<void> {
        // The handle has to close before its files go, or SQLite would keep working on the removed
        // ones. If opening then fails, TRY returns before the assignment and the connection stays
        // closed.
        connection.close();
        remove_database_files(*m_file_path);
        connection = TRY(open_migrated(*m_file_path));
        return {};
    });
}

Result<std::unique_ptr<LockedConnection>> open_chunk_connection(SharedDatabase const& shared)
{
    if (!shared.file_path())
        return fail(AppError::database("dedicated chunk connection requires an on-disk database"));
    return std::make_unique<LockedConnection>(TRY(open_configured(*shared.file_path())));
}

Result<void> wal_checkpoint_full(SharedDatabase& database)
{
    return database.with([](Connection& connection) -> Result<void> {
        auto result = TRY(connection.prepare("PRAGMA wal_checkpoint(FULL)"));
        TRY(result.step());
        return {};
    });
}

}
