// What a recording costs: the CPU time of the whole process (both capture threads with their
// conversion to 16 kHz mono, the chunk writer encoding and sealing 8-second chunks, the audio
// server connection) over a minute of recording from PulseAudio, beside a reference doing the
// least the same recording needs, in the same run: two `parec` streams of the same sources in
// their own formats (no conversion asked of the server), plus raw libopus encoding as many 16 kHz
// samples for each source with our settings. Goal: under 2% of one core. Beside the CPU it counts
// the wake-ups of both, which cost most of it.
// bench/recording_cost.sh runs it against a private PulseAudio daemon with tones playing; without
// one it uses the session's audio server. MERVALO_BENCH_SECONDS shortens the minute.

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include "paired_timing.h"
#include "proc_cpu.h"
#include "pulse_recorder.h"
#include "recorder/start.h"
#include "recorder/stop.h"

extern char** environ;

namespace {

using namespace mervalo;
using namespace std::chrono_literals;

// How often a process's threads, running ones only, went to sleep waiting for something: each
// such wait ends in a wake-up, which costs far more than moving the audio it brings.
std::uint64_t voluntary_switches(std::string const& process)
{
    std::uint64_t switches = 0;
    std::string const tasks_path = process + "/task";
    DIR* tasks = opendir(tasks_path.c_str());
    if (tasks == nullptr)
        return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream status(tasks_path + "/" + entry->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:"))
                switches += std::stoull(line.substr(line.find(':') + 1));
        }
    }
    closedir(tasks);
    return switches;
}

// `parec` on one source in the source's own sample format, its audio thrown away.
class ReferenceStream {
public:
    explicit ReferenceStream(std::string const& device)
    {
        std::vector<std::string> arguments { "parec", "--device=" + device, "--fix-format", "--fix-rate", "--fix-channels", "--raw" };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ReferenceStream()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ReferenceStream(ReferenceStream const&) = delete;
    ReferenceStream& operator=(ReferenceStream const&) = delete;

    [[nodiscard]] bool running() const { return m_pid > 0 && kill(m_pid, 0) == 0; }
    [[nodiscard]] std::uint64_t ticks() const { return bench::cpu_ticks("/proc/" + std::to_string(m_pid) + "/stat"); }
    [[nodiscard]] std::uint64_t wakeups() const { return voluntary_switches("/proc/" + std::to_string(m_pid)); }

private:
    pid_t m_pid { 0 };
};

// CPU seconds of raw libopus encoding that many 16 kHz mono samples of a tone, as our chunks do.
double raw_opus_encode_seconds(std::size_t samples)
{
    std::vector<float> frame(320);
    std::vector<unsigned char> packet(4000);
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(1));
    auto const spent = bench::measure([&] {
        for (std::size_t done = 0; done + frame.size() <= samples; done += frame.size()) {
            for (std::size_t i = 0; i < frame.size(); ++i)
                frame[i] = 0.4f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(done + i) / 16000.0));
            benchmark::DoNotOptimize(opus_encode_float(encoder, frame.data(), static_cast<int>(frame.size()), packet.data(), 4000));
        }
    });
    opus_encoder_destroy(encoder);
    return spent.cpu;
}

std::uint64_t process_ticks() { return bench::cpu_ticks("/proc/self/stat"); }

void BM_RecordingCost(benchmark::State& state)
{
    char const* seconds_text = std::getenv("MERVALO_BENCH_SECONDS");
    auto const duration = std::chrono::seconds(seconds_text != nullptr ? std::atoi(seconds_text) : 60);
    char const* microphone_text = std::getenv("MERVALO_BENCH_MICROPHONE");
    std::string const microphone_source = microphone_text != nullptr ? microphone_text : "@DEFAULT_SOURCE@";

    bench::PulseRecorder bench_recorder("mervalo-recording-cost");
    auto* recorder = bench_recorder.recorder();
    if (recorder == nullptr) {
        state.SkipWithError("the database cannot open");
        return;
    }

    for (auto _ : state) {
        auto const session = recorder::start_recording_task(*recorder, bench_recorder.gate(), recorder::StartRequest { .source = "manual" });
        if (!session) {
            state.SkipWithError("no audio server to record from");
            break;
        }
        ReferenceStream const reference_microphone(microphone_source);
        ReferenceStream const reference_system("@DEFAULT_MONITOR@");
        // Let everything settle before measuring.
        std::this_thread::sleep_for(2s);

        auto const reference_ticks = [&] { return reference_microphone.ticks() + reference_system.ticks(); };
        auto const reference_wakeups = [&] { return reference_microphone.wakeups() + reference_system.wakeups(); };
        auto const threads_before = bench::thread_ticks();
        auto const process_before = process_ticks();
        auto const reference_before = reference_ticks();
        auto const wakeups_before = voluntary_switches("/proc/self");
        auto const reference_wakeups_before = reference_wakeups();
        auto const started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(duration);
        std::chrono::duration<double> const wall = std::chrono::steady_clock::now() - started;
        auto const threads_after = bench::thread_ticks();
        auto const process_spent = process_ticks() - process_before;
        auto const reference_spent = reference_ticks() - reference_before;
        auto const wakeups = voluntary_switches("/proc/self") - wakeups_before;
        auto const reference_wakeups_spent = reference_wakeups() - reference_wakeups_before;
        // The encoding of both sources' audio, done after the minute so it does not disturb it.
        double const encoding_seconds = raw_opus_encode_seconds(2 * static_cast<std::size_t>(wall.count() * 16000.0));

        auto const thread_percent = [&](std::string const& name) {
            return bench::percent_of_one_core(bench::ticks_between(threads_before, threads_after, name), wall);
        };
        double const ours = bench::percent_of_one_core(process_spent, wall);
        state.counters["process_pct"] = ours;
        state.counters["writer_pct"] = thread_percent("mervalo-chunk-w");
        state.counters["capture_threads_pct"] = thread_percent("mervalo-cap-mic") + thread_percent("mervalo-cap-sys");
        state.counters["server_connection_pct"] = thread_percent("mervalo-pulse");
        bool const reference_ran = reference_microphone.running() && reference_system.running();
        double const parec = bench::percent_of_one_core(reference_spent, wall);
        double const encoding = 100.0 * encoding_seconds / wall.count();
        state.counters["reference_pct"] = reference_ran ? parec + encoding : -1.0;
        state.counters["reference_parec_pct"] = reference_ran ? parec : -1.0;
        state.counters["reference_libopus_pct"] = encoding;
        state.counters["x_reference"] = reference_ran ? ours / (parec + encoding) : -1.0;
        state.counters["wakeups_per_s"] = static_cast<double>(wakeups) / wall.count();
        state.counters["reference_wakeups_per_s"] = reference_ran ? static_cast<double>(reference_wakeups_spent) / wall.count() : -1.0;
        state.SetIterationTime(wall.count());

        auto const summary = recorder::stop_and_finalize(*recorder);
        state.counters["chunks"] = summary ? static_cast<double>(summary->chunk_count) : -1.0;
    }
}

BENCHMARK(BM_RecordingCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}
