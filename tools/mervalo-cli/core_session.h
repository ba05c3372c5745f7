#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "error/app_error.h"
#include "mervalo-cli/arguments.h"
#include "platform/clock.h"
#include "runtime/task_pool.h"

namespace mervalo::state {
struct AppState;
}
namespace mervalo::test {
class AudioFeeder;
class FakeAudioBackend;
}

namespace mervalo::cli {

class ConsoleShell;

// The application state over a data folder, built as the desktop start-up builds it, with the
// full command table and no windows. Destroying it flushes a recording that still runs, as the
// desktop application's exit does.
class CoreSession {
public:
    [[nodiscard]] static Result<std::unique_ptr<CoreSession>> open(std::filesystem::path const& data_dir, CoreOptions const&, ConsoleShell&);
    ~CoreSession();
    CoreSession(CoreSession const&) = delete;
    CoreSession& operator=(CoreSession const&) = delete;

    // Flushes a recording that still runs without finalising it, after any stop or discard in
    // progress, so that it is recovered at the next start.
    void flush_recording();

    // Runs one command and waits for its answer, asynchronous commands included; answers in the
    // page's wire form.
    [[nodiscard]] nlohmann::ordered_json invoke(std::string_view name, std::string_view args_json);

private:
    explicit CoreSession(ConsoleShell&);

    ConsoleShell& m_shell;
    platform::SystemClock const m_clock;
    std::shared_ptr<test::FakeAudioBackend> m_fake_audio;
    std::unique_ptr<test::AudioFeeder> m_tone;
    std::shared_ptr<state::AppState> m_state;
    runtime::TaskPool m_blocking_pool { "mervalo-blocking" };
    std::unique_ptr<commands::Dispatcher> m_dispatcher;
};

// Prints the answer as one JSON line.
void print_answer(ConsoleShell&, nlohmann::ordered_json const& answer);

}
