// The first start after a five-hour recording was interrupted: the interface lists the session
// (`find_recoverable_sessions`) and then recovers it (`recover_session`), both through the real
// command table, over 2,249 sealed chunks on each channel. Side by side in the same run, the
// reference: the same chunk files read, opened with the key and hashed once each, which is the
// least a check of every chunk can cost. Both run with the files in the page cache (the reference
// runs first and warms it), so the figures compare the work, not the disk.
// MERVALO_BENCH_CHUNKS_PER_CHANNEL and MERVALO_BENCH_CHUNK_BYTES (the plaintext's size; 60,000 by
// default, a recorded chunk's) change the recording.

#include <chrono>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "crypto/sealed_blob.h"
#include "crypto/sha256.h"
#include "interrupted_recording.h"
#include "platform/clock.h"
#include "support/app_harness.h"

namespace {

using namespace mervalo;

std::uint64_t environment_number(char const* name, std::uint64_t fallback)
{
    char const* text = std::getenv(name);
    return text != nullptr ? std::strtoull(text, nullptr, 10) : fallback;
}

double milliseconds_since(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// The reference: every chunk file read, opened and hashed once; false when one does not match.
bool check_each_chunk_once(test::AppHarness& app, std::vector<db::ChunkRecord> const& chunks)
{
    for (auto const& chunk : chunks) {
        auto const sealed = platform::system_file_system().read_file(chunk.path);
        if (!sealed)
            return false;
        auto const plaintext = crypto::open_sealed(app.state.audio_key, *sealed);
        if (!plaintext || crypto::sha256_hex(*plaintext) != chunk.sha256)
            return false;
    }
    return true;
}

void BM_RecoveryAfterCrash(benchmark::State& state)
{
    auto const per_channel = static_cast<std::uint32_t>(environment_number("MERVALO_BENCH_CHUNKS_PER_CHANNEL", 2249));
    auto const bytes = static_cast<std::size_t>(environment_number("MERVALO_BENCH_CHUNK_BYTES", 60'000));
    for (auto _ : state) {
        platform::SystemClock const clock;
        test::AppHarness app(clock, platform::system_file_system());
        auto const session_id = Uuid::random();
        auto const chunks = bench::leave_interrupted_recording(app.state.data_dir, *app.state.db, app.state.audio_key, session_id, per_channel, bytes);

        auto started = std::chrono::steady_clock::now();
        if (!check_each_chunk_once(app, chunks)) {
            state.SkipWithError("a chunk of the reference does not match its row");
            return;
        }
        auto const reference_ms = milliseconds_since(started);

        started = std::chrono::steady_clock::now();
        auto const listing = app.call("find_recoverable_sessions");
        auto const find_ms = milliseconds_since(started);
        started = std::chrono::steady_clock::now();
        auto const recovered = app.call("recover_session", { { "sessionId", session_id.to_string() } });
        auto const recover_ms = milliseconds_since(started);
        if (listing["ok"] != true || listing["value"].size() != 1 || listing["value"][0]["valid_chunks"] != chunks.size()
            || recovered["ok"] != true || recovered["value"] != 0) {
            state.SkipWithError(fmt::format("the recovery did not take every chunk: {} {}", listing.dump().substr(0, 200), recovered.dump()).c_str());
            return;
        }
        state.counters["chunks"] = static_cast<double>(chunks.size());
        state.counters["reference_check_once_ms"] = reference_ms;
        state.counters["find_recoverable_sessions_ms"] = find_ms;
        state.counters["recover_session_ms"] = recover_ms;
        state.counters["recovery_total_ms"] = find_ms + recover_ms;
        state.counters["x_recovery_vs_reference"] = (find_ms + recover_ms) / reference_ms;
    }
}

BENCHMARK(BM_RecoveryAfterCrash)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}
