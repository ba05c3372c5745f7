/*
 * Pins down what prepare_kept does when one SQL text is prepared again on the same connection:
 * after the earlier statement was released, while it is still held, and after the connection was
 * closed. The lifetime of the Statement values decides which case a test meets, so their scopes
 * matter. rest() reads on from wherever a statement stands, which shows its position as well as
 * its parameter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "database_fixture.h"

namespace mervalo::db::test {
namespace {

class KeptStatementTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        execute("INSERT INTO app_settings (key, value) VALUES ('a', '1'), ('b', '2'), ('c', '3')");
    }

    static constexpr std::string_view kValuesFrom = "SELECT value FROM app_settings WHERE key >= ? ORDER BY key";

    static std::vector<std::string> rest(Statement& statement)
    {
        std::vector<std::string> values;
        // A failed step ends the loop like the last row does, so an error appears as a list that
        // is too short.
        while (statement.step().value_or(false))
            values.push_back(statement.text(0).value_or("?"));
        return values;
    }
};

TEST_F(KeptStatementTest, EachUseRunsFromTheStartWithItsOwnParameters)
{
    database().with([](Connection& connection) {
        {
            auto first = connection.prepare_kept(kValuesFrom, { std::string_view("a") });
            ASSERT_TRUE(first.has_value());
            ASSERT_TRUE(first->step().value_or(false)) << "a use left before its last row";
        }
        // `first` was released on its first row. A parameter kept from it would give "1" as well,
        // and a position kept from it would skip rows.
        auto second = connection.prepare_kept(kValuesFrom, { std::string_view("b") });
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(rest(*second), (std::vector<std::string> { "2", "3" }));
    });
}

TEST_F(KeptStatementTest, TheSameTextWhileOneIsHeldGetsAStatementOfItsOwn)
{
    database().with([](Connection& connection) {
        auto held = connection.prepare_kept(kValuesFrom, { std::string_view("a") });
        ASSERT_TRUE(held.has_value());
        // Uses up the row "1". The later "2", "3" then prove that running `other` neither moved
        // nor rebound this statement.
        ASSERT_TRUE(held->step().value_or(false));
        auto other = connection.prepare_kept(kValuesFrom, { std::string_view("c") });
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(rest(*other), std::vector<std::string> { "3" });
        EXPECT_EQ(rest(*held), (std::vector<std::string> { "2", "3" }));
    });
}

TEST_F(KeptStatementTest, AClosedConnectionLetsItsKeptStatementsGo)
{
    database().with([](Connection& connection) {
        // The statement is a temporary and is gone after this line, so close() runs with none in
        // use.
        ASSERT_TRUE(connection.prepare_kept(kValuesFrom, { std::string_view("a") }).has_value());
        connection.close();
        auto const closed = connection.prepare_kept(kValuesFrom, { std::string_view("a") });
        ASSERT_FALSE(closed.has_value());
        EXPECT_EQ(closed.error().text(), "database connection is closed");
    });
}

}
}
