/*
 * Gives tests checked shortcuts over the harness: a command's value, a statement to run, and the
 * first column of a query's first row as a number or text. Database access goes through the
 * state's shared connection, and failures are reported to the running test.
 */
#include "support/command_harness.h"

#include <gtest/gtest.h>

namespace mervalo::test {

CommandHarness::CommandHarness(commands::CommandTable table)
    : AppHarness(clock, file_system, std::move(table))
{
}

nlohmann::ordered_json CommandHarness::value(std::string_view name, nlohmann::json const& args)
{
    auto reply = call(name, args);
    EXPECT_EQ(reply["ok"], true) << name << " answered " << reply.dump();
    return reply["value"];
}

void CommandHarness::sql(std::string_view statements)
{
    auto const done = state.db->with([&](db::Connection& connection) { return connection.execute(statements); });
    // A fatal failure leaves only this helper; the calling test carries on.
    ASSERT_TRUE(done.has_value()) << statements;
}

std::int64_t CommandHarness::count(std::string_view query)
{
    auto const result = state.db->with([&](db::Connection& connection) -> Result<std::int64_t> {
        auto statement = TRY(connection.prepare(query));
        TRY(statement.step());
        return statement.int64(0);
    });
    EXPECT_TRUE(result.has_value()) << query;
    // The failure is already recorded; -1 cannot be mistaken for a row count.
    return result.value_or(-1);
}

std::string CommandHarness::text(std::string_view query)
{
    auto const result = state.db->with([&](db::Connection& connection) -> Result<std::string> {
        auto statement = TRY(connection.prepare(query));
        TRY(statement.step());
        // A NULL column and a stored string "NULL" read the same here.
        if (statement.is_null(0))
            return std::string("NULL");
        return statement.text(0);
    });
    EXPECT_TRUE(result.has_value()) << query;
    return result.value_or("");
}

}
