#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "db/connection.h"
#include "error/app_error.h"

namespace mervalo::db {

inline constexpr std::string_view kDatabaseFileName = "mervalo.sqlite";

// The one connection that the application state, the recorder, the commands and the detection
// thread share, with the file it was opened on.
class SharedDatabase : public LockedConnection {
public:
    // The path is absent only for a database held in memory.
    SharedDatabase(Connection connection, std::optional<std::filesystem::path> file_path)
        : LockedConnection(std::move(connection))
        , m_file_path(std::move(file_path))
    {
    }

    [[nodiscard]] std::optional<std::filesystem::path> const& file_path() const { return m_file_path; }

    // Closes the connection, removes the database file with its write-ahead log and
    // shared-memory files, and opens a new migrated database in their place, all under the
    // connection's lock: a thread that uses the shared database meanwhile waits, and its work
    // reaches the new database. When the new one cannot be opened, every use fails with a
    // Database error until the next start.
    [[nodiscard]] Result<void> recreate_empty();

private:
    std::optional<std::filesystem::path> const m_file_path;
};

// Opens the database file (created private to the user when missing), configures the
// connection and brings its schema up to date.
[[nodiscard]] Result<std::shared_ptr<SharedDatabase>> open_database(std::filesystem::path const& file_path);

// Writes the whole write-ahead log back into the database file, as before a quit or an install.
[[nodiscard]] Result<void> wal_checkpoint_full(SharedDatabase&);

// A second connection to the shared database's file for the chunk writer, configured alike and
// behind its own lock.
[[nodiscard]] Result<std::unique_ptr<LockedConnection>> open_chunk_connection(SharedDatabase const&);

}
