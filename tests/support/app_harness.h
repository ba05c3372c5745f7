#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "fakes/fake_audio_backend.h"
#include "fakes/fake_shell.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "runtime/task_pool.h"
#include "state/app_state.h"
#include "support/temp_dir.h"

namespace mervalo::test {

// A data folder with a migrated database, the application state around it with the recorder on
// the fake audio backend, a fake shell and the full command table: what a command needs, with
// nothing running. It leaves the test framework out, so the benchmarks build the state the same
// way the tests do; the clock and the file system are the caller's and must outlive it.
class AppHarness {
public:
    AppHarness(platform::Clock const&, platform::FileSystem&, commands::CommandTable = commands::build_command_table());

    // Dispatches one call and waits for its answer, in the page's wire form.
    nlohmann::ordered_json call(std::string_view name, nlohmann::json const& args = nlohmann::json::object());

    TempDir data;
    FakeShell shell;
    std::shared_ptr<FakeAudioBackend> audio = std::make_shared<FakeAudioBackend>();
    state::AppState state;
    runtime::TaskPool pool { "test-pool" };
    std::unique_ptr<commands::Dispatcher> dispatcher;
};

}
