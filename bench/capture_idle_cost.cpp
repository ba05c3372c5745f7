// What capturing costs while nothing happens: the CPU time of the microphone and system-audio
// capture threads (and of the audio server connection's thread) over a minute of capture on
// PulseAudio, beside parec recording the same monitor as the reference.
// bench/capture_idle_cost.sh runs it against a private PulseAudio daemon; without one it uses
// the session's audio server. MERVALO_BENCH_SECONDS shortens the minute.

#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <benchmark/benchmark.h>

#include "audio/capture.h"
#include "platform/linux/pulse_audio_backend.h"
#include "proc_cpu.h"

extern char** environ;

namespace {

using namespace mervalo;
using namespace std::chrono_literals;

// parec recording the default monitor into /dev/null: what a plain recording client costs.
pid_t start_reference_recorder()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char const* argv[] = { "parec", "--device=@DEFAULT_MONITOR@", "--format=float32le", "--rate=48000", "--channels=2", "--raw", nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, "parec", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void BM_CaptureIdleCost(benchmark::State& state)
{
    char const* seconds_text = std::getenv("MERVALO_BENCH_SECONDS");
    auto const duration = std::chrono::seconds(seconds_text != nullptr ? std::atoi(seconds_text) : 60);
    audio::CaptureServices const services { std::make_shared<platform::PulseAudioBackend>() };

    for (auto _ : state) {
        auto queue = std::make_shared<audio::AudioQueue>();
        auto microphone = audio::start_capture({ std::nullopt, std::nullopt, audio::CaptureChannel::Microphone, audio::CaptureChannel::Microphone }, queue, services);
        auto system = audio::start_capture({ std::nullopt, std::nullopt, audio::CaptureChannel::System, audio::CaptureChannel::System }, queue, services);
        if (!microphone || !system) {
            state.SkipWithError("no audio server to capture from");
            return;
        }
        pid_t const reference = start_reference_recorder();
        std::string const reference_stat = "/proc/" + std::to_string(reference) + "/stat";
        // Let both settle before measuring.
        std::this_thread::sleep_for(1s);

        auto const callbacks_before = microphone->meter().callbacks.load() + system->meter().callbacks.load();
        auto const before = bench::thread_ticks();
        auto const reference_before = reference > 0 ? bench::cpu_ticks(reference_stat) : 0;
        auto const started = std::chrono::steady_clock::now();
        // The chunk writer's part: take the blocks away four times a second.
        while (std::chrono::steady_clock::now() - started < duration) {
            std::this_thread::sleep_for(250ms);
            while (queue->try_receive()) { }
        }
        auto const wall = std::chrono::steady_clock::now() - started;
        auto const after = bench::thread_ticks();
        auto const callbacks = microphone->meter().callbacks.load() + system->meter().callbacks.load() - callbacks_before;
        auto const reference_after = reference > 0 ? bench::cpu_ticks(reference_stat) : 0;

        auto const spent = [&](std::string const& name) { return bench::ticks_between(before, after, name); };
        state.counters["capture_threads_pct"] = bench::percent_of_one_core(spent("mervalo-cap-mic") + spent("mervalo-cap-sys"), wall);
        state.counters["microphone_pct"] = bench::percent_of_one_core(spent("mervalo-cap-mic"), wall);
        state.counters["system_pct"] = bench::percent_of_one_core(spent("mervalo-cap-sys"), wall);
        state.counters["server_connection_pct"] = bench::percent_of_one_core(spent("mervalo-pulse"), wall);
        // parec records one stream; our two threads record two.
        state.counters["parec_one_stream_pct"] = reference > 0 ? bench::percent_of_one_core(reference_after - reference_before, wall) : -1.0;
        state.counters["buffers_per_second"] = static_cast<double>(callbacks) / std::chrono::duration<double>(wall).count();
        state.SetIterationTime(std::chrono::duration<double>(wall).count());

        if (reference > 0) {
            kill(reference, SIGTERM);
            waitpid(reference, nullptr, 0);
        }
        (void)microphone->join(5s);
        (void)system->join(5s);
    }
}

BENCHMARK(BM_CaptureIdleCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}
