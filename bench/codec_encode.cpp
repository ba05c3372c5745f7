// The chunk pipeline: encoding, sealing, writing and registering a quarter hour of audio as the
// recorder does (chunk files synced on disk, each chunk and its upload job registered in the
// application's SQLite database through the chunk writer's own connection), beside raw libopus
// encoding the same samples with the same settings. The difference is what chunking costs us.
// Runs in pairs, reference then ours, and reports the medians of several pairs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <fmt/format.h>
#include <opus/opus.h>

#include "chunker/chunk_writer.h"
#include "db/database.h"
#include "db/sessions.h"
#include "paired_timing.h"
#include "support/app_harness.h"

namespace {

using namespace mervalo;
using bench::Elapsed;
using bench::measure;

constexpr std::size_t kAudioSamples = 15 * 60 * 16000;
constexpr std::size_t kBlockSamples = 1600; // the captures send 100 ms blocks
constexpr int kPairs = 7;

std::vector<float> const& quarter_hour_of_audio()
{
    static std::vector<float> const samples = [] {
        std::vector<float> values(kAudioSamples);
        for (std::size_t i = 0; i < values.size(); ++i) {
            double const t = static_cast<double>(i) / 16000.0;
            values[i] = 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * (300.0 + 20.0 * std::sin(t / 7.0)) * t));
        }
        return values;
    }();
    return samples;
}

Elapsed raw_opus_encode(std::vector<float> const& samples)
{
    std::vector<unsigned char> packet(4000);
    return measure([&] {
        int error = 0;
        OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_AUDIO, &error);
        opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
        opus_encoder_ctl(encoder, OPUS_SET_VBR(1));
        std::size_t bytes = 0;
        for (std::size_t offset = 0; offset + 320 <= samples.size(); offset += 320)
            bytes += static_cast<std::size_t>(opus_encode_float(encoder, samples.data() + offset, 320, packet.data(), 4000));
        opus_encoder_destroy(encoder);
        benchmark::DoNotOptimize(bytes);
    });
}

// One recording's session in a fresh data folder and database, its chunks written as the
// recorder's writer thread writes them.
Elapsed record_chunks(std::vector<float> const& samples)
{
    platform::SystemClock clock;
    test::AppHarness app(clock, platform::system_file_system());
    auto const session = Uuid::random();
    (void)app.state.db->with([&](db::Connection& connection) {
        return connection.execute(fmt::format("INSERT INTO local_recording_sessions (id, state, source, started_monotonic_ns, "
                                              "started_wall_time) VALUES ('{}', 'recording', 'manual', 0, '2026-01-01T00:00:00+00:00')",
            session.to_string()));
    });
    auto connection = db::open_chunk_connection(*app.state.db).value();
    chunker::ChunkContext const context {
        .data_dir = app.data.path(),
        .key = app.state.audio_key,
        .register_chunk = [&](db::ChunkRecord const& record) { return db::register_chunk_on_dedicated(*connection, record); },
        .file_system = platform::system_file_system(),
        .clock = clock,
        .sleep = [](std::chrono::milliseconds) {},
    };
    return measure([&] {
        auto writer = chunker::open_chunk_writer(session, audio::CaptureChannel::Microphone, 0).value();
        std::size_t chunks = 0;
        for (std::size_t offset = 0; offset < samples.size(); offset += kBlockSamples)
            chunks += chunker::write_samples(writer, std::span(samples).subspan(offset, kBlockSamples), context).closed.size();
        benchmark::DoNotOptimize(chunks);
    });
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void chunk_pipeline_beside_raw_libopus(benchmark::State& state)
{
    auto const& samples = quarter_hour_of_audio();
    for (auto _ : state) {
        std::vector<double> reference_cpu;
        std::vector<double> ours_cpu;
        std::vector<double> ratio_wall;
        for (int pair = 0; pair < kPairs; ++pair) {
            auto const reference = raw_opus_encode(samples);
            auto const ours = record_chunks(samples);
            reference_cpu.push_back(reference.cpu);
            ours_cpu.push_back(ours.cpu);
            ratio_wall.push_back(ours.wall / reference.wall);
        }
        state.counters["ours_cpu_ms"] = median(ours_cpu) * 1e3;
        state.counters["reference_cpu_ms"] = median(reference_cpu) * 1e3;
        state.counters["x_reference_cpu"] = median(ours_cpu) / median(reference_cpu);
        state.counters["x_reference_wall"] = median(ratio_wall);
    }
}

}

BENCHMARK(chunk_pipeline_beside_raw_libopus)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
