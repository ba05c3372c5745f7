// Redacting a second launch's arguments, beside copying the same text (the floor any redaction pays).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "log/redact.h"

namespace {

// Shared by both benchmarks so their times compare; only the middle argument carries a code in its
// query and a token in its fragment.
std::vector<std::string> const kArguments = {
    "/usr/bin/mervalo",
    "mervalo://auth/callback?code=4f1c2a9e-77d0-4b8e-9a55-0d3f0f6b2c11&state=abc#access_token=eyWuuKaoJkTMEjF1JxO8.e30.sig",
    "--autostart",
};

void copy_reference(benchmark::State& state)
{
    for (auto _ : state) {
        // Built anew each iteration, so the floor includes the string's allocations as it grows.
        std::string joined;
        for (auto const& argument : kArguments)
            joined += argument;
        // Keeps the compiler from dropping the otherwise unused copy.
        benchmark::DoNotOptimize(joined);
    }
}

void redact_arguments(benchmark::State& state)
{
    // The result's destruction is timed too, as the joined string's is above.
    for (auto _ : state)
        benchmark::DoNotOptimize(mervalo::log::redact_arguments(kArguments));
}

}

BENCHMARK(copy_reference);
BENCHMARK(redact_arguments);
