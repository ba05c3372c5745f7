// mervalo-cli: the core and its command table without windows, for scripts and tests.

#include <cstdio>

#include <fmt/format.h>

#include "app_info.h"
#include "mervalo-cli/arguments.h"
#include "mervalo-cli/watch_meetings.h"

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}

int main(int argc, char** argv)
{
    using namespace mervalo;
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
            [](cli::UsageError const& error) {
                fmt::print(stderr, "mervalo-cli: {}\n{}", error.message, cli::kUsage);
                return 2;
            },
        },
        action);
}
