// Encoding, sealing and writing an hour of audio into chunks, beside raw libopus encoding of
// the same samples with the same settings: the difference is what chunking costs us.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include <opus/opus.h>

#include "chunker/chunk_writer.h"
#include "paired_timing.h"

namespace {

constexpr std::size_t kHourSamples = 3600 * 16000;
constexpr std::size_t kBlockSamples = 1600; // the captures send 100 ms blocks

std::vector<float> const& hour_of_audio()
{
    static std::vector<float> const samples = [] {
        std::vector<float> values(kHourSamples);
        for (std::size_t i = 0; i < values.size(); ++i) {
            double const t = static_cast<double>(i) / 16000.0;
            values[i] = 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * (300.0 + 20.0 * std::sin(t / 7.0)) * t));
        }
        return values;
    }();
    return samples;
}

using mervalo::bench::Elapsed;
using mervalo::bench::measure;

Elapsed g_reference;

void raw_opus_encode_hour_reference(benchmark::State& state)
{
    auto const& samples = hour_of_audio();
    std::vector<unsigned char> packet(4000);
    for (auto _ : state) {
        g_reference = measure([&] {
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
}

void encode_seal_write_hour(benchmark::State& state)
{
    using namespace mervalo;
    auto const& samples = hour_of_audio();
    auto const folder = std::filesystem::temp_directory_path() / "mervalo-bench-encode";
    platform::SystemClock clock;
    chunker::ChunkContext const context {
        .data_dir = folder,
        .key = {},
        .register_chunk = [](db::ChunkRecord const&) -> Result<void> { return {}; },
        .file_system = platform::system_file_system(),
        .clock = clock,
        .sleep = [](std::chrono::milliseconds) {},
    };
    for (auto _ : state) {
        auto const ours = measure([&] {
            auto writer = chunker::open_chunk_writer(Uuid::random(), audio::CaptureChannel::Microphone, 0).value();
            std::size_t chunks = 0;
            for (std::size_t offset = 0; offset < samples.size(); offset += kBlockSamples)
                chunks += chunker::write_samples(writer, std::span(samples).subspan(offset, kBlockSamples), context).closed.size();
            benchmark::DoNotOptimize(chunks);
        });
        if (g_reference.wall > 0.0) {
            state.counters["overhead_wall_pct"] = (ours.wall / g_reference.wall - 1.0) * 100.0;
            state.counters["overhead_cpu_pct"] = (ours.cpu / g_reference.cpu - 1.0) * 100.0;
        }
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
}

}

BENCHMARK(raw_opus_encode_hour_reference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(encode_seal_write_hour)->Unit(benchmark::kMillisecond)->Iterations(1);
