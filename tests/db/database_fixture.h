#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sqlite3.h>

#include "db/database.h"
#include "support/temp_dir.h"

namespace mervalo::db::test {

// The first column of the first row as text: "NULL" for a null, "no row" without a row.
inline std::string query_text(LockedConnection& database, std::string const& sql)
{
    return database.with([&](Connection& connection) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(connection.handle(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        std::string answer = "no row";
        if (sqlite3_step(statement) == SQLITE_ROW) {
            auto const* text = sqlite3_column_text(statement, 0);
            answer = text ? reinterpret_cast<char const*>(text) : "NULL";
        }
        sqlite3_finalize(statement);
        return answer;
    });
}

// A freshly migrated database in a temporary data folder, with shortcuts for plain SQL.
class DatabaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto opened = open_database(database_path());
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        m_database = *opened;
    }

    std::filesystem::path database_path() const { return m_data_dir / "mervalo.sqlite"; }
    SharedDatabase& database() { return *m_database; }

    void execute(std::string const& sql)
    {
        auto const done = m_database->with([&](Connection& connection) { return connection.execute(sql); });
        ASSERT_TRUE(done.has_value()) << done.error().text();
    }

    std::string query(std::string const& sql) { return query_text(*m_database, sql); }

    mervalo::test::TempDir m_data_dir;
    std::shared_ptr<SharedDatabase> m_database;
};

}
