// mervalo-cli: the core and its command table without windows, for scripts and tests.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include <fmt/format.h>

#include "app_info.h"
#include "commands/picked_files.h"
#include "log/log.h"
#include "mervalo-cli/arguments.h"
#include "mervalo-cli/console_shell.h"
#include "mervalo-cli/core_session.h"
#include "mervalo-cli/script.h"
#include "mervalo-cli/termination.h"
#include "mervalo-cli/watch_meetings.h"
#include "runtime/allocator.h"
#include "state/data_folder_lock.h"

namespace {

using namespace mervalo;

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

constexpr int kUsageExit = 2;
// How long a start waits for a process that is ending to let go of the data folder.
constexpr std::chrono::milliseconds kDataFolderPatience { 3000 };

int usage_error(std::string_view message)
{
    fmt::print(stderr, "mervalo-cli: {}\n{}", message, cli::kUsage);
    return kUsageExit;
}

// Runs `work` on a core over the data folder that MERVALO_DATA_DIR names; the commands' log goes
// to standard error, apart from the answers and events on standard output.
template <typename Work>
int with_core(cli::CoreOptions const& options, Work&& work)
{
    char const* data_dir = std::getenv("MERVALO_DATA_DIR");
    if (!data_dir || !*data_dir)
        return usage_error("MERVALO_DATA_DIR must name the data folder to work on");
    (void)log::install_console_logging(log::Filter::from_environment(), log::colour_from_environment(), log::ConsoleStream::Stderr);
    if (!runtime::keep_freed_memory_for_reuse())
        fmt::print(stderr, "mervalo-cli: the allocator refused its settings\n");
    cli::watch_termination_signals();
    // Never beside the application or another mervalo-cli on the same folder.
    auto const data_folder_lock = state::lock_data_folder(data_dir, kDataFolderPatience);
    if (!data_folder_lock) {
        fmt::print(stderr, "mervalo-cli: the data folder {} is in use by another Mervalo process\n", data_dir);
        return 1;
    }
    cli::ConsoleShell shell;
    auto session = cli::CoreSession::open(data_dir, options, shell);
    if (!session) {
        fmt::print(stderr, "mervalo-cli: cannot open the data folder {}: {}\n", data_dir, to_string(session.error()));
        return 1;
    }
    cli::set_core_to_flush(**session);
    commands::remember_picked_files(options.picked);
    int const code = std::forward<Work>(work)(**session, shell);
    cli::take_down_core(std::move(*session));
    return code;
}

int invoke(cli::InvokeCommand const& command)
{
    return with_core(command.options, [&](cli::CoreSession& session, cli::ConsoleShell& shell) {
        auto const answer = session.invoke(command.name, command.args_json);
        cli::print_answer(shell, answer);
        return answer.value("ok", false) ? 0 : 1;
    });
}

int run_script(cli::RunScript const& script)
{
    if (script.file == "-") {
        // Calls arrive as long lines (a chunk's base64 is 85 kB); kept in step with C's stdio, the
        // stream would read them a character at a time. Answers go out through stdio alone.
        std::ios::sync_with_stdio(false);
        return with_core(script.options, [](cli::CoreSession& session, cli::ConsoleShell& shell) {
            return cli::run_streamed_script(std::cin, "<stdin>", session, shell);
        });
    }
    std::ifstream file(script.file, std::ios::binary);
    std::string const text(std::istreambuf_iterator<char>(file), {});
    if (!file.is_open() || file.bad())
        return usage_error(fmt::format("cannot read the script {}", script.file.string()));
    auto const steps = cli::parse_script(text);
    if (!steps) {
        cli::print_script_error(script.file.string(), steps.error());
        return cli::kBadScriptExit;
    }
    return with_core(script.options, [&](cli::CoreSession& session, cli::ConsoleShell& shell) { return cli::run_script(*steps, session, shell); });
}

}

int main(int argc, char** argv)
{
    auto const action = cli::parse_arguments({ argv + 1, static_cast<std::size_t>(argc - 1) });
    return std::visit(
        Overloaded {
            [](cli::ShowVersion) {
                fmt::print("mervalo-cli {}\n", kAppVersion);
                return 0;
            },
            [](cli::ShowHelp) {
                fmt::print("{}", cli::kUsage);
                return 0;
            },
            [](cli::WatchMeetings const& watch) { return cli::watch_meetings(watch.duration); },
            [](cli::InvokeCommand const& command) { return invoke(command); },
            [](cli::RunScript const& script) { return run_script(script); },
            [](cli::UsageError const& error) { return usage_error(error.message); },
        },
        action);
}
