#include "support/command_harness.h"

#include <future>

#include <gtest/gtest.h>

#include "detection/detection_state.h"
#include "store_update/service.h"

namespace mervalo::test {

CommandHarness::CommandHarness(commands::CommandTable table)
{
    state.data_dir = data.path();
    state.audio_key.bytes.fill(7);
    auto db = db::open_database(data / "mervalo.sqlite");
    if (!db)
        throw std::runtime_error("open_database failed: " + debug_string(db.error()));
    state.db = *db;
    state.recorder = std::make_shared<recorder::Recorder>(state.data_dir, state.db, state.audio_key, clock,
        audio::CaptureServices { .backend = audio }, file_system);
    state.detection = std::make_shared<detection::DetectionState>();
    state.store_update = store_update::build_store_update_service(
        state.data_dir, state.db, shell, [this] { return state.recorder->is_recording_active(); }, [] {});
    dispatcher = std::make_unique<commands::Dispatcher>(commands::CommandContext { state, shell, pool }, std::move(table));
}

nlohmann::ordered_json CommandHarness::call(std::string_view name, nlohmann::json const& args)
{
    std::promise<nlohmann::ordered_json> answer;
    auto future = answer.get_future();
    if (!dispatcher->dispatch_invoke(name, args, [&answer](nlohmann::ordered_json reply) { answer.set_value(std::move(reply)); }))
        return commands::refusal_reply("Command " + std::string(name) + " not found");
    return future.get();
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
    return result.value_or(-1);
}

std::string CommandHarness::text(std::string_view query)
{
    auto const result = state.db->with([&](db::Connection& connection) -> Result<std::string> {
        auto statement = TRY(connection.prepare(query));
        TRY(statement.step());
        if (statement.is_null(0))
            return std::string("NULL");
        return statement.text(0);
    });
    EXPECT_TRUE(result.has_value()) << query;
    return result.value_or("");
}

}
