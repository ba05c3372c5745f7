#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_file_system.h"
#include "recorder/recorder.h"
#include "store_update/controller.h"
#include "support/app_harness.h"

namespace mervalo::test {

// The fakes under the state, constructed before it and destroyed after it.
struct CommandHarnessFakes {
    FakeClock clock;
    FakeFileSystem file_system;
};

// The application state of AppHarness on a fake clock and file system, with the checks a test
// makes on answers and on the database.
class CommandHarness : public CommandHarnessFakes, public AppHarness {
public:
    explicit CommandHarness(commands::CommandTable = commands::build_command_table());

    // The answer's value; fails the test when the call did not succeed.
    nlohmann::ordered_json value(std::string_view name, nlohmann::json const& args = nlohmann::json::object());

    // Runs SQL directly on the shared connection, for fixtures.
    void sql(std::string_view statements);
    std::int64_t count(std::string_view query);
    std::string text(std::string_view query);
};

}
