/*
 * Exercises recreate_empty on a shared database: from one thread, while three threads write, and
 * without a file behind it. The first two tests go on with the same SharedDatabase object
 * afterwards, so it has to lead to the new database without being reopened by its users.
 */
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "database_fixture.h"
#include "db/migrations.h"

namespace mervalo::db::test {
namespace {

class RecreateTest : public DatabaseTest { };

TEST_F(RecreateTest, LeavesAnEmptyMigratedDatabaseThatLaterWritesReach)
{
    execute("INSERT INTO app_settings (key, value) VALUES ('before', 'x')");
    ASSERT_TRUE(database().recreate_empty().has_value());

    EXPECT_EQ(query("SELECT COUNT(*) FROM app_settings"), "0");
    // One row for each built-in migration shows that the schema was built up again.
    EXPECT_EQ(query("SELECT COUNT(*) FROM schema_migrations"), std::to_string(builtin_migrations().size()));
    execute("INSERT INTO app_settings (key, value) VALUES ('after', 'y')");

    // A writer of its own, as the chunk writer opens one, finds the tables and the write.
    auto second = open_chunk_connection(database());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(query_text(**second, "SELECT group_concat(key) FROM app_settings"), "after");

    struct stat info {};
    ASSERT_EQ(::stat(database_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Threads that use the shared database while it is recreated wait for it and then reach the
// new one: none of their statements meets a missing table.
TEST_F(RecreateTest, ThreadsUsingTheDatabaseMeanwhileReachTheNewOne)
{
    std::atomic<bool> recreated { false };
    std::atomic<int> failures { 0 };
    std::atomic<int> writes_after { 0 };
    std::vector<std::jthread> writers;
    for (int thread = 0; thread < 3; ++thread) {
        writers.emplace_back([&, thread] {
            for (int i = 0; i < 200; ++i) {
                // Read before the write: true means the new database was already in place, so this
                // row must survive. Read afterwards, it could count a row that went away with the
                // old database.
                bool const after = recreated.load();
                // Thread and counter together, such as "2-17", keep the keys distinct, so no
                // insert clashes with another.
                auto const key = std::to_string(thread) + "-" + std::to_string(i);
                auto const done = database().with([&](Connection& connection) {
                    return connection.run("INSERT INTO app_settings (key, value) VALUES (?, 'v')", { key });
                });
                if (!done)
                    ++failures;
                else if (after)
                    ++writes_after;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(database().recreate_empty().has_value());
    recreated = true;
    // Destroying a jthread joins it, so the counters are final when they are read below.
    writers.clear();

    EXPECT_EQ(failures.load(), 0);
    // Not equality: a write can start before the flag is set and still land in the new database,
    // where it is in the table but not in the counter.
    EXPECT_GE(std::stoi(query("SELECT COUNT(*) FROM app_settings")), writes_after.load());
}

TEST_F(RecreateTest, AnInMemoryDatabaseHasNoFilesToRecreate)
{
    auto connection = Connection::open(":memory:");
    ASSERT_TRUE(connection.has_value());
    SharedDatabase in_memory(std::move(*connection), std::nullopt);
    auto const result = in_memory.recreate_empty();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::Database);
}

}
}
