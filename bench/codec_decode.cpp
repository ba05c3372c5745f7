// Decoding and assembling an hour of recorded chunks, beside opusfile decoding the same
// chunks; and the peak memory of assembling a five-hour, two-channel session and writing its
// WAV file.

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <opus/opusfile.h>

#include "audio/encoder.h"
#include "audio/playback.h"
#include "paired_timing.h"

namespace {

using Chunk = std::vector<std::uint8_t>;
using mervalo::bench::Elapsed;
using mervalo::bench::measure;

Elapsed g_reference;

constexpr std::size_t kChunkSamples = 128000;
constexpr std::size_t kChunksPerHour = 450;

// An hour of 8-second chunks of a slowly gliding tone, encoded once for every benchmark.
std::vector<Chunk> const& hour_of_chunks()
{
    static std::vector<Chunk> const chunks = [] {
        std::vector<Chunk> result;
        std::vector<float> samples(kChunkSamples);
        for (std::size_t chunk = 0; chunk < kChunksPerHour; ++chunk) {
            for (std::size_t i = 0; i < kChunkSamples; ++i) {
                double const t = static_cast<double>(chunk * kChunkSamples + i) / 16000.0;
                samples[i] = 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * (300.0 + 20.0 * std::sin(t / 7.0)) * t));
            }
            auto encoder = mervalo::audio::OggOpusEncoder::open(static_cast<std::uint32_t>(chunk));
            (void)encoder->push(samples);
            result.push_back(*std::move(*encoder).finish());
        }
        return result;
    }();
    return chunks;
}

std::vector<mervalo::audio::PlaybackItem> items_for(std::size_t hours, std::initializer_list<char const*> channels)
{
    std::vector<mervalo::audio::PlaybackItem> items;
    for (char const* channel : channels) {
        for (std::size_t hour = 0; hour < hours; ++hour) {
            for (std::size_t chunk = 0; chunk < kChunksPerHour; ++chunk)
                items.push_back({ channel, hour_of_chunks()[chunk], static_cast<std::uint32_t>(hour * kChunksPerHour + chunk) });
        }
    }
    return items;
}

void opusfile_decode_hour_reference(benchmark::State& state)
{
    auto const& chunks = hour_of_chunks();
    std::vector<float> buffer(5760);
    for (auto _ : state) {
        g_reference = measure([&] {
            std::size_t samples = 0;
            for (auto const& chunk : chunks) {
                OggOpusFile* file = op_open_memory(chunk.data(), chunk.size(), nullptr);
                for (int read; (read = op_read_float(file, buffer.data(), static_cast<int>(buffer.size()), nullptr)) > 0;)
                    samples += static_cast<std::size_t>(read);
                op_free(file);
            }
            benchmark::DoNotOptimize(samples);
        });
    }
}

void decode_and_assemble_hour(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto items = items_for(1, { "microphone" });
        state.ResumeTiming();
        auto const ours = measure([&] { benchmark::DoNotOptimize(mervalo::audio::assemble_meeting_track(std::move(items))); });
        if (g_reference.wall > 0.0) {
            state.counters["vs_opusfile_wall"] = ours.wall / g_reference.wall;
            state.counters["vs_opusfile_cpu"] = ours.cpu / g_reference.cpu;
        }
    }
}

std::uint64_t status_kib(std::string const& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field))
            return std::stoull(line.substr(field.size()));
    }
    return 0;
}

// The peak resident set while assembling and writing the WAV, less what was resident before;
// the mixed track alone is the floor any assembly must reach.
void assemble_five_hours_peak_memory(benchmark::State& state)
{
    for (auto _ : state) {
        auto items = items_for(5, { "microphone", "system" });
        std::ofstream("/proc/self/clear_refs") << "5";
        std::uint64_t const before = status_kib("VmRSS:");
        auto track = mervalo::audio::assemble_meeting_track(std::move(items));
        if (track) {
            auto file = mervalo::platform::system_file_system().create_file("/dev/null");
            if (file)
                benchmark::DoNotOptimize(mervalo::audio::write_wav(**file, track->samples));
        }
        std::uint64_t const peak = status_kib("VmHWM:");
        double const track_bytes = track ? static_cast<double>(track->samples.size() * sizeof(float)) : 0.0;
        state.counters["peak_MiB"] = static_cast<double>(peak - std::min(peak, before)) / 1024.0;
        state.counters["track_MiB"] = track_bytes / (1024.0 * 1024.0);
        state.counters["wav_MiB"] = static_cast<double>(track ? mervalo::audio::wav_file_size(track->samples.size()) : 0) / (1024.0 * 1024.0);
    }
}

}

BENCHMARK(opusfile_decode_hour_reference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(decode_and_assemble_hour)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(assemble_five_hours_peak_memory)->Unit(benchmark::kMillisecond)->Iterations(1);
