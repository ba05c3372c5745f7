#include <gtest/gtest.h>

#include "app_info.h"
#include "commands/dispatcher.h"
#include "db/database.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_shell.h"
#include "fakes/store_update_fakes.h"
#include "runtime/task_pool.h"
#include "state/app_state.h"
#include "store_update/service.h"
#include "support/dispatch_call.h"
#include "support/temp_dir.h"

namespace mervalo::commands {
namespace {

using namespace std::chrono_literals;

class StoreUpdateCommandsTest : public ::testing::Test {
protected:
    nlohmann::ordered_json value_of(std::string_view name, nlohmann::json const& args = nlohmann::json::object())
    {
        auto const reply = test::dispatch_and_wait(m_dispatcher, name, args);
        EXPECT_EQ(reply["ok"], true) << name << ": " << reply.dump();
        return reply["value"];
    }

    test::TempDir m_data;
    state::AppState m_state { .data_dir = m_data.path(), .db = db::open_database(m_data / db::kDatabaseFileName).value() };
    test::FakeShell m_shell;
    runtime::TaskPool m_pool { "test-pool" };
    Dispatcher m_dispatcher { { m_state, m_shell, m_pool }, build_command_table() };
};

TEST_F(StoreUpdateCommandsTest, LinuxAnswers)
{
    m_state.store_update = store_update::build_store_update_service(m_data.path(), m_state.db, m_shell, [] { return false; }, [] { });
    constexpr std::string_view kUnavailable
        = R"({"phase":"unavailable","available":false,"mandatory":false,"silentAllowed":null,"reason":"not_packaged","progress":null,"targetVersion":null})";

    EXPECT_EQ(value_of("app_version"), kAppVersion);
    EXPECT_EQ(value_of("is_msix_packaged"), false);
    EXPECT_EQ(value_of("store_update_status").dump(), kUnavailable);
    EXPECT_EQ(value_of("store_update_check_now").dump(), kUnavailable);
    EXPECT_EQ(value_of("install_store_update"), "unavailable");
    EXPECT_EQ(value_of("store_update_try_auto_install", { { "uploading", false }, { "importing", false } }), "unavailable");
    EXPECT_EQ(value_of("store_update_open_store"), false);

    auto const missing = test::dispatch_and_wait(m_dispatcher, "store_update_try_auto_install", { { "uploading", true } });
    EXPECT_EQ(missing["ok"], false);
    EXPECT_NE(missing["message"].get<std::string>().find("importing"), std::string::npos) << missing.dump();
}

TEST_F(StoreUpdateCommandsTest, AutomaticInstallReadsTheMainWindow)
{
    auto backend = std::make_unique<test::FakeStoreBackend>();
    auto clock = std::make_shared<test::FakeClock>();
    m_state.store_update = store_update::StoreUpdateController::create("1.0.0", store_update::Packaging::Packaged,
        {
            .backend = std::move(backend),
            .markers = std::make_unique<test::FakeInstallMarkerStore>(),
            .log = [](std::string_view) { },
            .emit_status = [](store_update::StoreUpdateStatus const&) { },
            .install_hook = [](store_update::InstallHookState) { },
            .recording_busy = [] { return false; },
            .checkpoint_before_install = [] { },
            .clock = clock,
            .sleep = [](std::chrono::seconds) { },
        });
    EXPECT_EQ(value_of("store_update_check_now")["phase"], "ready");
    clock->advance(100s);
    nlohmann::json const args = { { "uploading", false }, { "importing", false } };

    m_shell.set_window_state("main", { .visible = true, .minimized = false, .focused = true });
    EXPECT_EQ(value_of("store_update_try_auto_install", args), "deferred") << "the user is at the window";

    m_shell.set_window_state("main", { .visible = true, .minimized = true, .focused = false });
    EXPECT_EQ(value_of("store_update_try_auto_install", args), "installed");
    EXPECT_EQ(value_of("store_update_status")["phase"], "installed");
}

}
}
