#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

#include "database_fixture.h"
#include "db/migrations.h"

#include <fmt/format.h>

namespace mervalo::db::test {
namespace {

std::vector<std::string> expected_schema()
{
    // The macro is a string literal that the compiler joins to the path. A file that cannot be
    // opened gives no facts, and the comparison then fails.
    std::ifstream file(MERVALO_TEST_FIXTURES "/db/schema.txt");
    std::vector<std::string> facts;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.front() != '#')
            facts.push_back(line);
    }
    // described_schema sorts in the same way, so neither the order of the fixture's lines nor the
    // order of SQLite's answers matters.
    std::ranges::sort(facts);
    return facts;
}

// Every named object of the database described one fact a line, in the fixture's form.
std::vector<std::string> described_schema(Connection& connection)
{
    // Returns each row as text. If the SQL does not compile, the statement stays null, stepping it
    // yields no row and finalizing it does nothing, so the result is empty beside the reported
    // failure.
    auto rows = [&](std::string const& sql) {
        std::vector<std::vector<std::string>> result;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(connection.handle(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                auto const* text = sqlite3_column_text(statement, column);
                // A null turns into an empty string, so a column without a default shows as two
                // bars with nothing between them.
                row.emplace_back(text ? reinterpret_cast<char const*>(text) : "");
            }
            result.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return result;
    };
    // Ordering by seqno keeps the order of the index's columns: an index on a and then b gives
    // "a,b", which must not equal "b,a".
    auto index_columns = [&](std::string const& index) {
        std::string columns;
        for (auto const& column : rows("SELECT name FROM pragma_index_info('" + index + "') ORDER BY seqno"))
            columns += (columns.empty() ? "" : ",") + column[0];
        return columns;
    };

    std::vector<std::string> facts;
    // The filter leaves out SQLite's own objects, among them the automatic indexes behind UNIQUE
    // constraints. Those have no name of their own choosing and are described through their table
    // below.
    for (auto const& object : rows("SELECT type, name, tbl_name, sql IS NULL FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")) {
        auto const& type = object[0];
        auto const& name = object[1];
        if (type == "table") {
            // notnull is an SQL keyword, so it needs quotes to be read as a column name. The same
            // goes for from, table and to in the foreign key query.
            for (auto const& c : rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + name + "')"))
                facts.push_back("column|" + name + "|" + c[0] + "|" + c[1] + "|" + c[2] + "|" + c[3] + "|" + c[4]);
            // Origin 'u' marks a UNIQUE constraint. Indexes made by CREATE INDEX get their own
            // facts further down, and primary keys show in the pk field of the columns.
            for (auto const& index : rows("SELECT name FROM pragma_index_list('" + name + "') WHERE origin = 'u'"))
                facts.push_back("unique|" + name + "|" + index_columns(index[0]));
            for (auto const& key : rows("SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list('" + name + "')"))
                facts.push_back("foreign key|" + name + "|" + key[0] + "|" + key[1] + "|" + key[2] + "|" + key[3]);
        } else if (type == "index") {
            facts.push_back("index|" + name + "|" + object[2] + "|" + index_columns(name));
        } else {
            // Triggers and views are described by name and table only; a change to their body does
            // not alter the facts.
            facts.push_back(type + "|" + name + "|" + object[2]);
        }
    }
    std::ranges::sort(facts);
    return facts;
}

class SchemaTest : public DatabaseTest { };

TEST_F(SchemaTest, NewDatabaseMatchesTheSchema)
{
    auto const described = database().with([](Connection& connection) { return described_schema(connection); });
    EXPECT_EQ(described, expected_schema());
    // The rowid order is the order in which the migrations were recorded. The inner query sorts
    // first, because group_concat takes rows as they come.
    EXPECT_EQ(query("SELECT group_concat(name, ' ') FROM (SELECT name FROM schema_migrations ORDER BY rowid)"),
        "0001_initial 0002_durable_server_sync 0003_discard_tombstones 0004_upload_queue_by_session 0005_session_counts "
        "0006_upload_queue_by_sequence 0007_queue_owners");
}

TEST_F(SchemaTest, EveryConnectionRunsWithItsPragmas)
{
    auto chunk_connection = open_chunk_connection(database());
    ASSERT_TRUE(chunk_connection.has_value());
    // The cast gives both list elements one type, which the loop needs to deduce its list.
    for (LockedConnection* connection : { static_cast<LockedConnection*>(&database()), chunk_connection->get() }) {
        EXPECT_EQ(query_text(*connection, "PRAGMA journal_mode"), "wal");
        // SQLite reports the level as a number, and 1 is NORMAL. Like foreign_keys and
        // busy_timeout, it belongs to the connection and not to the file, so the chunk connection
        // has to set it for itself.
        EXPECT_EQ(query_text(*connection, "PRAGMA synchronous"), "1");
        EXPECT_EQ(query_text(*connection, "PRAGMA foreign_keys"), "1");
        EXPECT_EQ(query_text(*connection, "PRAGMA busy_timeout"), "5000");
    }
}

TEST_F(SchemaTest, DatabaseFilesArePrivate)
{
    // The write makes sure the WAL files are in use. They are there to examine because the fixture
    // keeps its connection open.
    execute("INSERT INTO app_settings (key, value) VALUES ('k', 'v')");
    for (auto const* name : { "mervalo.sqlite", "mervalo.sqlite-wal", "mervalo.sqlite-shm" }) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(::stat((m_data_dir / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

TEST_F(SchemaTest, ChunkConnectionNeedsAFile)
{
    auto in_memory = Connection::open(":memory:");
    ASSERT_TRUE(in_memory.has_value());
    SharedDatabase const shared(std::move(*in_memory), std::nullopt);
    auto const connection = open_chunk_connection(shared);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().kind(), ErrorKind::Database);
    EXPECT_EQ(connection.error().text(), "dedicated chunk connection requires an on-disk database");
}

TEST_F(SchemaTest, ReopeningAMigratedDatabaseRunsNoMigration)
{
    // The time is part of the text, so a migration that ran again would show even if the names
    // stayed the same.
    auto const first_applied = query("SELECT group_concat(applied_at || name) FROM schema_migrations");
    // Lets go of the fixture's database, so the next open starts from the file.
    m_database.reset();
    auto reopened = open_database(database_path());
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(query_text(**reopened, "SELECT group_concat(applied_at || name) FROM schema_migrations"), first_applied);
}

// A database on which only the first migration ran, holding two sessions from that time.
class OlderDatabaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        create_with_first_migrations(1,
            "INSERT INTO local_recording_sessions (id, state, source, started_monotonic_ns, started_wall_time) VALUES "
            "('00000000-0000-4000-8000-000000000001', 'finalized', 'manual', 0, '2026-01-01T10:00:00Z'),"
            "('00000000-0000-4000-8000-000000000002', 'recording', 'manual', 0, '2026-01-01T11:00:00Z')");
    }

    // The database as a build that knew only the first `count` migrations left it, with `rows`.
    void create_with_first_migrations(std::size_t count, std::string_view rows)
    {
        auto connection = Connection::open(m_data_dir / "mervalo.sqlite");
        ASSERT_TRUE(connection.has_value());
        ASSERT_TRUE(configure_connection(*connection).has_value());
        // first(count) takes a prefix of the list: 1 runs only 0001_initial, 5 runs everything up
        // to 0005_session_counts.
        ASSERT_TRUE(run_migrations(*connection, builtin_migrations().first(count)).has_value());
        auto const inserted = connection->execute(rows);
        ASSERT_TRUE(inserted.has_value()) << inserted.error().text();
    }

    Result<std::shared_ptr<SharedDatabase>> open() { return open_database(m_data_dir / "mervalo.sqlite"); }

    mervalo::test::TempDir m_data_dir;
};

TEST_F(OlderDatabaseTest, ReachesTheSameSchemaAndBackFillsTheSessions)
{
    auto database = open();
    ASSERT_TRUE(database.has_value()) << database.error().text();
    auto const described = (*database)->with([](Connection& connection) { return described_schema(connection); });
    EXPECT_EQ(described, expected_schema());
    // Sorted by session id: the finalized session ending in 1 becomes "pending", and the one still
    // recording, ending in 2, becomes "waiting".
    EXPECT_EQ(query_text(**database, "SELECT group_concat(finalization_status, ',') FROM "
                                     "(SELECT finalization_status FROM local_session_sync ORDER BY session_id)"),
        "pending,waiting");
}

TEST_F(OlderDatabaseTest, MigrationThatFailsPartWayLeavesTheDatabaseAsItWas)
{
    // An object in the way of the last statement of the second migration makes it fail after its
    // table, back-fill and triggers were created.
    {
        auto connection = Connection::open(m_data_dir / "mervalo.sqlite");
        ASSERT_TRUE(connection.has_value());
        // Index names are shared by all tables of a database, so an index on an unrelated table is
        // enough to block the name. The enclosing block closes this connection before the
        // migrations run.
        ASSERT_TRUE(connection->execute("CREATE TABLE obstacle (x); CREATE INDEX idx_session_finalization_ready ON obstacle(x)").has_value());
    }
    auto const failed = open();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Database);
    EXPECT_EQ(failed.error().text(), "index idx_session_finalization_ready already exists");

    // Connection::open does not migrate, so the checks below see what the failed run left behind.
    auto connection = Connection::open(m_data_dir / "mervalo.sqlite");
    ASSERT_TRUE(connection.has_value());
    LockedConnection locked(std::move(*connection));
    EXPECT_EQ(query_text(locked, "SELECT group_concat(name) FROM schema_migrations"), "0001_initial");
    // Zero means that the objects created before the failing statement were rolled back too,
    // together with the migration's row.
    EXPECT_EQ(query_text(locked, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'local_session_sync%' OR name = 'idx_session_registration_ready'"), "0");

    // Dropping the table drops its index and frees the name. The next open can then run the second
    // migration and those after it.
    ASSERT_TRUE(locked.with([](Connection& c) { return c.execute("DROP TABLE obstacle"); }).has_value());
    auto const retried = open();
    ASSERT_TRUE(retried.has_value()) << retried.error().text();
    EXPECT_EQ(query_text(**retried, "SELECT COUNT(*) FROM schema_migrations"), std::to_string(builtin_migrations().size()));
}

// Upload jobs written before each job kept its chunk's sequence: every status, both channels,
// written in another order than their chunks', and a chunk whose job went missing.
class JobsBeforeTheirSequenceTest : public OlderDatabaseTest {
protected:
    void SetUp() override
    {
        // Replaces the parent's set-up, so its two sessions are not here. Two channels with
        // sequences 0 to 4 give 10 chunks, and all but chunk-system-4 get a job, which makes 9.
        // Sequence 0 is verified, 1 abandoned, 2 failed, 3 and 4 pending. Jobs go in from the
        // highest sequence down, so insertion order cannot pass for sequence order.
        create_with_first_migrations(5, R"sql(
            INSERT INTO local_recording_sessions (id, server_meeting_id, state, source, started_monotonic_ns, started_wall_time)
            VALUES ('00000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000aa', 'recording', 'manual', 0,
                    '2026-01-01T10:00:00Z');
            INSERT INTO local_audio_chunks (id, session_id, channel, sequence, path, start_monotonic_ns, sample_count,
                                            duration_ms, sha256, size_bytes)
            SELECT 'chunk-' || channel || '-' || sequence, '00000000-0000-4000-8000-000000000001', channel, sequence, '/x', 0, 0, 8000, '', 0
            FROM (SELECT 'microphone' AS channel UNION ALL SELECT 'system'),
                 (SELECT 0 AS sequence UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4);
            INSERT INTO upload_queue (id, session_id, chunk_id, status)
            SELECT 'job-' || c.id, c.session_id, c.id,
                   CASE c.sequence WHEN 0 THEN 'verified' WHEN 1 THEN 'abandoned' WHEN 2 THEN 'failed' ELSE 'pending' END
            FROM local_audio_chunks c WHERE c.id != 'chunk-system-4' ORDER BY c.sequence DESC, c.channel;
        )sql");
    }
};

TEST_F(JobsBeforeTheirSequenceTest, EveryJobIsBackFilledWithItsChunksSequence)
{
    auto database = open();
    ASSERT_TRUE(database.has_value()) << database.error().text();
    auto& opened = **database;
    EXPECT_EQ(query_text(opened, "SELECT COUNT(*) FROM upload_queue"), "9");
    // A job whose chunk_sequence stayed null matches no chunk's sequence, so the count would fall
    // below 9.
    EXPECT_EQ(query_text(opened, "SELECT COUNT(*) FROM upload_queue q JOIN local_audio_chunks c ON c.id = q.chunk_id "
                                 "WHERE q.chunk_sequence IS c.sequence"),
        "9");
    // The waiting jobs in the index's order, which the uploader's query walks.
    EXPECT_EQ(query_text(opened, "SELECT group_concat(chunk_id, ' ') FROM (SELECT chunk_id FROM upload_queue "
                                 "INDEXED BY idx_queue_waiting_by_sequence WHERE status IN ('pending', 'failed') "
                                 "ORDER BY chunk_sequence, chunk_id)"),
        "chunk-microphone-2 chunk-system-2 chunk-microphone-3 chunk-system-3 chunk-microphone-4");

    // Jobs written after the migration, by whichever writer, and a chunk renumbered, keep it too.
    ASSERT_TRUE(opened.with([](Connection& connection) {
        // The insert gives no chunk_sequence and the update touches only the chunk, so the right
        // values can come only from triggers in the database itself.
        return connection.execute(
            "INSERT INTO upload_queue (id, session_id, chunk_id) "
            "VALUES ('job-late', '00000000-0000-4000-8000-000000000001', 'chunk-system-4');"
            "UPDATE local_audio_chunks SET sequence = 7 WHERE id = 'chunk-microphone-3'");
    }).has_value());
    // Ordered by chunk id, the microphone chunk comes first with its new 7, then the late job with
    // 4.
    EXPECT_EQ(query_text(opened, "SELECT group_concat(chunk_sequence, ' ') FROM (SELECT chunk_sequence FROM upload_queue "
                                 "WHERE chunk_id IN ('chunk-system-4', 'chunk-microphone-3') ORDER BY chunk_id)"),
        "7 4");
}

}
}
