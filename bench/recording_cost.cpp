// What a recording costs: the CPU time of the whole process (both capture threads, the chunk
// writer encoding and sealing 8-second chunks, the audio server connection) over a minute of
// recording from PulseAudio, beside a reference recording the same two sources in the same run:
// for each, `parec` at 16 kHz mono piped into `opusenc` at 64 kbit/s, the format of our chunks.
// Goal: under 2% of one core.
// bench/recording_cost.sh runs it against a private PulseAudio daemon with tones playing; without
// one it uses the session's audio server. MERVALO_BENCH_SECONDS shortens the minute.

#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "proc_cpu.h"
#include "pulse_recorder.h"
#include "recorder/start.h"
#include "recorder/stop.h"

extern char** environ;

namespace {

using namespace mervalo;
using namespace std::chrono_literals;

// `parec | opusenc` on one source, as two processes joined by a pipe.
class ReferencePipeline {
public:
    explicit ReferencePipeline(std::string const& device)
    {
        // Both ends close on exec; each child gets its end as a standard stream.
        int pipe_ends[2];
        if (pipe2(pipe_ends, O_CLOEXEC) != 0)
            return;
        m_recorder = spawn({ "parec", "--device=" + device, "--rate=16000", "--channels=1", "--format=s16le", "--raw" }, STDOUT_FILENO, pipe_ends[1]);
        m_encoder = spawn({ "opusenc", "--quiet", "--raw", "--raw-rate", "16000", "--raw-chan", "1", "--bitrate", "64", "-", "/dev/null" },
            STDIN_FILENO, pipe_ends[0]);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
    }
    ~ReferencePipeline()
    {
        for (pid_t pid : { m_recorder, m_encoder }) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    ReferencePipeline(ReferencePipeline const&) = delete;
    ReferencePipeline& operator=(ReferencePipeline const&) = delete;

    [[nodiscard]] bool running() const { return m_recorder > 0 && m_encoder > 0; }
    [[nodiscard]] std::uint64_t recorder_ticks() const { return bench::cpu_ticks(stat_path(m_recorder)); }
    [[nodiscard]] std::uint64_t encoder_ticks() const { return bench::cpu_ticks(stat_path(m_encoder)); }

private:
    static std::string stat_path(pid_t pid) { return "/proc/" + std::to_string(pid) + "/stat"; }

    // Runs the program with `pipe_end` as its standard stream `stream`.
    static pid_t spawn(std::vector<std::string> arguments, int stream, int pipe_end)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_end, stream);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    pid_t m_recorder { 0 };
    pid_t m_encoder { 0 };
};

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
        ReferencePipeline const reference_microphone(microphone_source);
        ReferencePipeline const reference_system("@DEFAULT_MONITOR@");
        // Let everything settle before measuring.
        std::this_thread::sleep_for(2s);

        auto const reference_ticks = [&] {
            return reference_microphone.recorder_ticks() + reference_microphone.encoder_ticks() + reference_system.recorder_ticks()
                + reference_system.encoder_ticks();
        };
        auto const encoder_ticks = [&] { return reference_microphone.encoder_ticks() + reference_system.encoder_ticks(); };
        auto const threads_before = bench::thread_ticks();
        auto const process_before = process_ticks();
        auto const reference_before = reference_ticks();
        auto const reference_encoders_before = encoder_ticks();
        auto const started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(duration);
        std::chrono::duration<double> const wall = std::chrono::steady_clock::now() - started;
        auto const threads_after = bench::thread_ticks();
        auto const process_spent = process_ticks() - process_before;
        auto const reference_spent = reference_ticks() - reference_before;
        auto const reference_encoders_spent = encoder_ticks() - reference_encoders_before;

        auto const thread_percent = [&](std::string const& name) {
            return bench::percent_of_one_core(bench::ticks_between(threads_before, threads_after, name), wall);
        };
        state.counters["process_pct"] = bench::percent_of_one_core(process_spent, wall);
        state.counters["writer_pct"] = thread_percent("mervalo-chunk-w");
        state.counters["capture_threads_pct"] = thread_percent("mervalo-cap-mic") + thread_percent("mervalo-cap-sys");
        state.counters["server_connection_pct"] = thread_percent("mervalo-pulse");
        bool const reference_ran = reference_microphone.running() && reference_system.running();
        state.counters["reference_pct"] = reference_ran ? bench::percent_of_one_core(reference_spent, wall) : -1.0;
        state.counters["reference_opusenc_pct"] = reference_ran ? bench::percent_of_one_core(reference_encoders_spent, wall) : -1.0;
        state.SetIterationTime(wall.count());

        auto const summary = recorder::stop_and_finalize(*recorder);
        state.counters["chunks"] = summary ? static_cast<double>(summary->chunk_count) : -1.0;
    }
}

BENCHMARK(BM_RecordingCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}
