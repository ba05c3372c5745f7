// What the core spends on each chunk the page uploads the direct way: `read_chunk` (reading the
// sealed file, opening it, checking its hash, answering its bytes as base64), then
// `append_http_upload_buffer` to a buffer that `begin_http_upload_buffer` opened (the base64
// back, decoded and written), each called as the bridge calls it: the arguments as JSON text,
// the answer dumped to JSON text. Beside it, in the same run, the least the same work needs:
// reading, opening and hashing the file, and base64 both ways with one write of the bytes.
// Goal: the append costs what a base64 decode and a write cost.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include <fmt/format.h>

#include "chunker/chunk_files.h"
#include "crypto/sealed_blob.h"
#include "crypto/sha256.h"
#include "db/sessions.h"
#include "fs/file_io.h"
#include "paired_timing.h"
#include "runtime/allocator.h"
#include "support/app_harness.h"
#include "util/base64.h"

namespace {

using namespace mervalo;
using bench::measure;

constexpr std::size_t kChunks = 200;
// An 8-second chunk at the encoder's 64 kbps.
constexpr std::size_t kChunkBytes = 64'000;

struct StoredChunk {
    Uuid id;
    std::filesystem::path path;
    std::string sha256;
};

std::vector<std::uint8_t> random_bytes(std::mt19937& random)
{
    std::vector<std::uint8_t> bytes(kChunkBytes);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Sealed chunk files of one session and their rows, as a recording leaves them.
std::vector<StoredChunk> store_chunks(test::AppHarness& app)
{
    auto const session = Uuid::random();
    (void)app.state.db->with([&](db::Connection& connection) {
        return connection.execute(fmt::format("INSERT INTO local_recording_sessions (id, state, source, started_monotonic_ns, "
                                              "started_wall_time) VALUES ('{}', 'finalized', 'manual', 0, '2026-01-01T00:00:00+00:00')",
            session.to_string()));
    });
    std::mt19937 random(7);
    std::vector<StoredChunk> chunks;
    for (std::uint32_t sequence = 0; sequence < kChunks; ++sequence) {
        auto const plaintext = random_bytes(random);
        auto const path = chunker::chunk_path(app.data.path(), session, audio::CaptureChannel::Microphone, sequence);
        std::filesystem::create_directories(path.parent_path());
        auto const sealed = crypto::seal(app.state.audio_key, plaintext).value();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
        db::ChunkRecord const record {
            .id = Uuid::random(),
            .session_id = session,
            .channel = "microphone",
            .sequence = sequence,
            .path = path.string(),
            .start_monotonic_ns = std::int64_t { sequence } * 8'000'000'000,
            .sample_count = 128'000,
            .duration_ms = 8000,
            .sha256 = crypto::sha256_hex(plaintext),
            .size_bytes = static_cast<std::int64_t>(plaintext.size()),
        };
        (void)db::register_chunk_on_shared(*app.state.db, record).value();
        chunks.push_back({ record.id, path, record.sha256 });
    }
    return chunks;
}

// One call as the bridge makes it; the answer as the text that goes back to the page.
nlohmann::ordered_json call_as_bridge(test::AppHarness& app, std::string_view name, std::string const& args_text)
{
    std::promise<nlohmann::ordered_json> answered;
    auto answer = answered.get_future();
    (void)app.dispatcher->dispatch_invoke_text(name, args_text, [&](nlohmann::ordered_json reply) { answered.set_value(std::move(reply)); });
    auto reply = answer.get();
    benchmark::DoNotOptimize(reply.dump());
    return reply;
}

void upload_commands_beside_the_least_work(benchmark::State& state)
{
    // As the application and the command line set the allocator up; the reference shares it.
    if (!runtime::keep_freed_memory_for_reuse())
        return state.SkipWithError("the allocator refused its settings");
    platform::SystemClock clock;
    test::AppHarness app(clock, platform::system_file_system());
    auto const chunks = store_chunks(app);
    auto const plain_folder = app.data.path() / "plain";
    std::filesystem::create_directories(plain_folder);

    for (auto _ : state) {
        double read_cpu = 0.0;
        double append_cpu = 0.0;
        double reference_read_cpu = 0.0;
        double reference_append_cpu = 0.0;
        for (auto const& chunk : chunks) {
            std::string base64;
            // Commands run on the dispatcher's pool: the process's CPU time counts them.
            read_cpu += measure([&] {
                auto const reply = call_as_bridge(app, "read_chunk", fmt::format(R"({{"chunkId":"{}"}})", chunk.id.to_string()));
                base64 = reply.at("value").get<std::string>();
            }, CLOCK_PROCESS_CPUTIME_ID).cpu;
            // The page builds the call's text; the core's part begins where the text arrives.
            auto const buffer = call_as_bridge(app, "begin_http_upload_buffer", "{}").at("value").get<std::string>();
            auto const append_text = nlohmann::json { { "bufferId", buffer }, { "dataBase64", base64 } }.dump();
            append_cpu += measure([&] { (void)call_as_bridge(app, "append_http_upload_buffer", append_text); }, CLOCK_PROCESS_CPUTIME_ID).cpu;

            std::string reference_base64;
            reference_read_cpu += measure([&] {
                auto const sealed = fs::read_whole_file(chunk.path).value();
                auto const plaintext = crypto::open_sealed(app.state.audio_key, sealed).value();
                if (crypto::sha256_hex(plaintext) != chunk.sha256)
                    state.SkipWithError("a chunk does not match its hash");
                reference_base64 = base64_encode(plaintext);
            }).cpu;
            reference_append_cpu += measure([&] {
                auto const bytes = base64_decode(reference_base64).value();
                (void)fs::write_file(plain_folder / chunk.id.to_string(), bytes, 0600);
            }).cpu;
        }
        auto const per_chunk_ms = [](double seconds) { return seconds * 1e3 / kChunks; };
        state.counters["read_chunk_ms"] = per_chunk_ms(read_cpu);
        state.counters["reference_read_ms"] = per_chunk_ms(reference_read_cpu);
        state.counters["x_reference_read"] = read_cpu / reference_read_cpu;
        state.counters["append_ms"] = per_chunk_ms(append_cpu);
        state.counters["reference_append_ms"] = per_chunk_ms(reference_append_cpu);
        state.counters["x_reference_append"] = append_cpu / reference_append_cpu;
    }
}

}

BENCHMARK(upload_commands_beside_the_least_work)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
