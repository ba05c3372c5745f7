/*
 * Gives a test a real database file holding a single session row, so code that writes rows for
 * that session can run and be checked. Construction opens the file in a temporary folder and
 * inserts the row; number() then reads single values back with SQL over the same shared handle.
 */
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/database.h"
#include "db/sessions.h"
#include "support/temp_dir.h"

namespace mervalo::chunker::test {

// A migrated database in a temporary data folder with one recording session's row.
class RecordingDatabase {
public:
    RecordingDatabase()
    {
        auto opened = db::open_database(data_dir.path() / "mervalo.sqlite");
        EXPECT_TRUE(opened.has_value());
        database = *opened;
        EXPECT_TRUE(db::insert_session_if_missing(*database,
            db::SessionIdentity { .id = session_id, .title = "", .source = "test", .started_wall_time = "2026-01-01T00:00:00+00:00" })
                        .has_value());
    }

    // The first column of the first row, as a number.
    std::int64_t number(std::string const& sql, std::string const& parameter)
    {
        return database->with([&](db::Connection& connection) -> std::int64_t {
            auto statement = connection.prepare(sql, { std::string_view(parameter) });
            EXPECT_TRUE(statement.has_value());
            auto const row = statement->step();
            EXPECT_TRUE(row.has_value() && *row);
            // A NULL or unreadable column gives -1, which no count(*) can return, so a failed read
            // cannot pass for zero.
            return statement->int64(0).value_or(-1);
        });
    }

    mervalo::test::TempDir data_dir;
    // Declared after data_dir, so this handle is released before the folder is removed.
    std::shared_ptr<db::SharedDatabase> database;
    Uuid session_id = Uuid::random();
};

}
