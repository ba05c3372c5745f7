#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "db/database.h"
#include "fakes/fake_audio_backend.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_shell.h"
#include "recorder/recorder.h"
#include "runtime/task_pool.h"
#include "state/app_state.h"
#include "store_update/controller.h"
#include "support/temp_dir.h"

namespace mervalo::test {

// A data folder with a migrated database, the application state around it, a fake shell and
// the full command table: what a command needs, with nothing running.
class CommandHarness {
public:
    explicit CommandHarness(commands::CommandTable = commands::build_command_table());

    // Dispatches one call and waits for its answer, in the page's wire form.
    nlohmann::ordered_json call(std::string_view name, nlohmann::json const& args = nlohmann::json::object());
    // The answer's value; fails the test when the call did not succeed.
    nlohmann::ordered_json value(std::string_view name, nlohmann::json const& args = nlohmann::json::object());

    // Runs SQL directly on the shared connection, for fixtures.
    void sql(std::string_view statements);
    std::int64_t count(std::string_view query);
    std::string text(std::string_view query);

    TempDir data;
    FakeClock clock;
    FakeFileSystem file_system;
    FakeShell shell;
    std::shared_ptr<FakeAudioBackend> audio = std::make_shared<FakeAudioBackend>();
    state::AppState state;
    runtime::TaskPool pool { "test-pool" };
    std::unique_ptr<commands::Dispatcher> dispatcher;
};

}
