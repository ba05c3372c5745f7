// Playback, each figure beside a reference that does the same work in the same run:
// - decoding an hour of recorded chunks, beside libopus decoding the same packets at 16 kHz
//   (their pages read with libogg, as ours are);
// - the playback command on a one-hour, two-channel meeting stored as the recorder leaves it
//   (read, unseal, decode both channels, mix, write the WAV), beside reading, unsealing and
//   decoding the same chunks with libopus;
// - the peak memory of the playback command on a five-hour, two-channel meeting, above what the
//   process held before it, beside the same command on one hour. Goal: under 200 MB.

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <ogg/ogg.h>
#include <opus/opus.h>

#include "audio/encoder.h"
#include "audio/playback.h"
#include "chunker/chunk_files.h"
#include "crypto/sealed_blob.h"
#include "crypto/sha256.h"
#include "db/sessions.h"
#include "paired_timing.h"
#include "support/app_harness.h"

namespace {

using namespace mervalo;
using Bytes = std::vector<std::uint8_t>;
using bench::Elapsed;
using bench::measure;

constexpr std::size_t kChunkSamples = 128000;
constexpr std::size_t kChunksPerHour = 450;
constexpr double kGoalMegabytes = 200.0;

// An hour of 8-second chunks of a slowly gliding tone, encoded once for every benchmark.
std::vector<Bytes> const& hour_of_chunks()
{
    static std::vector<Bytes> const chunks = [] {
        std::vector<Bytes> result;
        std::vector<float> samples(kChunkSamples);
        for (std::size_t chunk = 0; chunk < kChunksPerHour; ++chunk) {
            for (std::size_t i = 0; i < kChunkSamples; ++i) {
                double const t = static_cast<double>(chunk * kChunkSamples + i) / 16000.0;
                samples[i] = 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * (300.0 + 20.0 * std::sin(t / 7.0)) * t));
            }
            auto encoder = audio::OggOpusEncoder::open(static_cast<std::uint32_t>(chunk));
            (void)encoder->push(samples);
            result.push_back(*std::move(*encoder).finish());
        }
        return result;
    }();
    return chunks;
}

// The reference decoder: every packet of the chunk's Ogg stream decoded by libopus at 16 kHz
// mono into one reused buffer, without trimming, mixing or a track. Answers the sample count.
std::size_t libopus_decode(std::span<std::uint8_t const> chunk, OpusDecoder* decoder, std::vector<float>& buffer)
{
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_sync_init(&sync);
    std::memcpy(ogg_sync_buffer(&sync, static_cast<long>(chunk.size())), chunk.data(), chunk.size());
    ogg_sync_wrote(&sync, static_cast<long>(chunk.size()));
    bool stream_ready = false;
    std::size_t samples = 0;
    int packet_number = 0;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!stream_ready) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            stream_ready = true;
        }
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            if (packet_number++ < 2)
                continue; // OpusHead, OpusTags
            int const decoded = opus_decode_float(decoder, packet.packet, static_cast<opus_int32>(packet.bytes), buffer.data(),
                static_cast<int>(buffer.size()), 0);
            samples += static_cast<std::size_t>(std::max(decoded, 0));
        }
    }
    if (stream_ready)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return samples;
}

struct OpusDecoderHandle {
    OpusDecoder* decoder;
    OpusDecoderHandle()
    {
        int error = 0;
        decoder = opus_decoder_create(16000, 1, &error);
    }
    ~OpusDecoderHandle() { opus_decoder_destroy(decoder); }
    OpusDecoderHandle(OpusDecoderHandle const&) = delete;
    OpusDecoderHandle& operator=(OpusDecoderHandle const&) = delete;
};

// Our figure beside the reference's, and their ratio.
void report(benchmark::State& state, Elapsed ours, Elapsed reference)
{
    state.counters["ours_cpu_ms"] = ours.cpu * 1e3;
    state.counters["reference_cpu_ms"] = reference.cpu * 1e3;
    state.counters["x_reference_cpu"] = ours.cpu / reference.cpu;
    state.counters["x_reference_wall"] = ours.wall / reference.wall;
}

void decode_hour_beside_libopus(benchmark::State& state)
{
    auto const& chunks = hour_of_chunks();
    OpusDecoderHandle reference_decoder;
    std::vector<float> buffer(5760);
    std::vector<float> samples;
    for (auto _ : state) {
        auto const reference = measure([&] {
            std::size_t count = 0;
            for (auto const& chunk : chunks)
                count += libopus_decode(chunk, reference_decoder.decoder, buffer);
            benchmark::DoNotOptimize(count);
        });
        auto const ours = measure([&] {
            std::size_t count = 0;
            for (auto const& chunk : chunks) {
                (void)audio::decode_chunk(chunk, samples);
                count += samples.size();
            }
            benchmark::DoNotOptimize(count);
        });
        report(state, ours, reference);
    }
}

// A meeting stored as the recorder leaves it: a finished session with each channel's sealed
// chunk files and rows, in a data folder of its own.
class StoredMeeting {
public:
    explicit StoredMeeting(std::size_t hours)
        : m_app(m_clock, platform::system_file_system())
    {
        auto const session = Uuid::random();
        (void)m_app.state.db->with([&](db::Connection& connection) {
            return connection.execute(fmt::format("INSERT INTO local_recording_sessions (id, server_meeting_id, state, source, "
                                                  "started_monotonic_ns, started_wall_time) VALUES ('{}', '{}', 'finalized', "
                                                  "'manual', 0, '2026-01-01T00:00:00+00:00')",
                session.to_string(), meeting.to_string()));
        });
        for (auto channel : { audio::CaptureChannel::Microphone, audio::CaptureChannel::System }) {
            for (std::uint32_t sequence = 0; sequence < hours * kChunksPerHour; ++sequence) {
                auto const& plaintext = hour_of_chunks()[sequence % kChunksPerHour];
                auto const path = chunker::chunk_path(m_app.data.path(), session, channel, sequence);
                std::filesystem::create_directories(path.parent_path());
                auto const sealed = crypto::seal(m_app.state.audio_key, plaintext).value();
                std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
                paths.push_back(path);
                (void)db::register_chunk_on_shared(*m_app.state.db,
                    db::ChunkRecord { .id = Uuid::random(),
                        .session_id = session,
                        .channel = std::string(audio::channel_name(channel)),
                        .sequence = sequence,
                        .path = path.string(),
                        .start_monotonic_ns = std::int64_t { sequence } * 8'000'000'000,
                        .sample_count = kChunkSamples,
                        .duration_ms = 8000,
                        .sha256 = crypto::sha256_hex(plaintext),
                        .size_bytes = static_cast<std::int64_t>(plaintext.size()) });
            }
        }
    }

    // The playback command as the page calls it; false when it failed.
    bool play()
    {
        auto const answer = m_app.call("assemble_meeting_playback", { { "meetingId", meeting.to_string() } });
        return answer["ok"] == true;
    }

    crypto::AudioKey const& key() const { return m_app.state.audio_key; }

    Uuid const meeting = Uuid::random();
    std::vector<std::filesystem::path> paths;

private:
    platform::SystemClock m_clock;
    test::AppHarness m_app;
};

Bytes read_whole(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

void playback_command_hour_beside_read_unseal_decode(benchmark::State& state)
{
    StoredMeeting meeting(1);
    OpusDecoderHandle reference_decoder;
    std::vector<float> buffer(5760);
    for (auto _ : state) {
        // The command runs on the dispatcher's threads: both sides count the whole process's time.
        auto const reference = measure(
            [&] {
                std::size_t count = 0;
                for (auto const& path : meeting.paths) {
                    auto const plaintext = crypto::open_sealed(meeting.key(), read_whole(path)).value();
                    count += libopus_decode(plaintext, reference_decoder.decoder, buffer);
                }
                benchmark::DoNotOptimize(count);
            },
            CLOCK_PROCESS_CPUTIME_ID);
        bool played = false;
        auto const ours = measure([&] { played = meeting.play(); }, CLOCK_PROCESS_CPUTIME_ID);
        if (!played)
            state.SkipWithError("the playback command failed");
        report(state, ours, reference);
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

// The most the process held while the command ran, above what it held just before, in MB.
double command_peak_megabytes(StoredMeeting& meeting, benchmark::State& state)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    std::uint64_t const before = status_kib("VmRSS:");
    if (!meeting.play())
        state.SkipWithError("the playback command failed");
    std::uint64_t const peak = status_kib("VmHWM:");
    return static_cast<double>(peak - std::min(peak, before)) * 1024.0 / 1e6;
}

void playback_command_peak_memory_five_hours(benchmark::State& state)
{
    for (auto _ : state) {
        double one_hour = 0.0;
        {
            StoredMeeting meeting(1);
            one_hour = command_peak_megabytes(meeting, state);
        }
        StoredMeeting meeting(5);
        double const five_hours = command_peak_megabytes(meeting, state);
        state.counters["peak_5h_MB"] = five_hours;
        state.counters["peak_1h_MB"] = one_hour;
        state.counters["x_1h"] = five_hours / one_hour;
        state.counters["goal_MB"] = kGoalMegabytes;
        state.counters["x_goal"] = five_hours / kGoalMegabytes;
    }
}

}

BENCHMARK(decode_hour_beside_libopus)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(playback_command_hour_beside_read_unseal_decode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(playback_command_peak_memory_five_hours)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
