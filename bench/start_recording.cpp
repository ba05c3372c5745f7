// How long `start_recording` takes on a real audio server, beside the limit: opening the same
// two streams (the default microphone until its first audio arrives, the default output's
// monitor until the server accepts it) with plain libpulse calls on a connection that is already
// up, as the application's is. The start does more (the session's folders and row, the chunk
// writer), but its audio part should cost about what the plain opens cost. The starts alternate
// with the plain opens, and the medians and their ratio are reported; beside them, how long
// after the answer the microphone's level first shows in the recording snapshot (a tone plays
// into the microphone).
// bench/start_recording.sh runs it against a private PulseAudio daemon; without one it uses the
// session's audio server.

#include <algorithm>
#include <thread>

#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>

#include "pulse_recorder.h"
#include "recorder/snapshot.h"
#include "recorder/start.h"
#include "recorder/stop.h"

namespace {

using namespace mervalo;
using namespace std::chrono_literals;

constexpr int kStarts = 8;
// Each start comes after the devices sat unused this long, as a user's start does: an idle
// output or source may need a moment to send again (the test server's null sinks take up to two
// seconds), and both measurements pay it alike.
constexpr auto kIdleBeforeStart = 3s;

double milliseconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The two streams opened with libpulse alone, on one threaded main loop.
class PlainPulse {
public:
    PlainPulse()
    {
        m_loop = pa_threaded_mainloop_new();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "mervalo-bench");
        pa_context_set_state_callback(m_context, [](pa_context*, void* self) { static_cast<PlainPulse*>(self)->notify(); }, this);
        pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_start(m_loop);
        wait_for([this] {
            auto const context_state = pa_context_get_state(m_context);
            return context_state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(context_state);
        });
    }
    ~PlainPulse()
    {
        pa_threaded_mainloop_stop(m_loop);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_loop);
    }
    PlainPulse(PlainPulse const&) = delete;
    PlainPulse& operator=(PlainPulse const&) = delete;

    [[nodiscard]] bool ready()
    {
        pa_threaded_mainloop_lock(m_loop);
        bool const ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(m_loop);
        return ready;
    }

    // Opens both streams at once; true when the microphone delivered and the monitor is up.
    bool open_both()
    {
        pa_threaded_mainloop_lock(m_loop);
        m_microphone_data = false;
        auto* microphone = connect("@DEFAULT_SOURCE@", 1);
        auto* monitor = connect("@DEFAULT_MONITOR@", 2);
        pa_stream_set_read_callback(
            microphone,
            [](pa_stream* stream, std::size_t, void* opaque) {
                auto* self = static_cast<PlainPulse*>(opaque);
                void const* data = nullptr;
                std::size_t bytes = 0;
                while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
                    self->m_microphone_data = self->m_microphone_data || data != nullptr;
                    pa_stream_drop(stream);
                }
                self->notify();
            },
            this);
        pa_threaded_mainloop_unlock(m_loop);
        bool const opened = wait_for([&] {
            auto const up = [](pa_stream* stream) { return pa_stream_get_state(stream) == PA_STREAM_READY; };
            auto const failed = [](pa_stream* stream) { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); };
            return (m_microphone_data && up(monitor)) || failed(microphone) || failed(monitor);
        }) && m_microphone_data;
        pa_threaded_mainloop_lock(m_loop);
        for (auto* stream : { microphone, monitor }) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        pa_threaded_mainloop_unlock(m_loop);
        return opened;
    }

private:
    // Called with the loop locked. The same format and latency as the application's streams.
    pa_stream* connect(char const* device, std::uint8_t channels)
    {
        pa_sample_spec const spec { PA_SAMPLE_FLOAT32NE, 48000, channels };
        auto* stream = pa_stream_new(m_context, "mervalo-bench", &spec, nullptr);
        pa_stream_set_state_callback(stream, [](pa_stream*, void* self) { static_cast<PlainPulse*>(self)->notify(); }, this);
        auto const fragment = static_cast<std::uint32_t>(pa_frame_size(&spec) * 48000 / 25);
        pa_buffer_attr const attributes { static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
            static_cast<std::uint32_t>(-1), fragment };
        pa_stream_connect_record(stream, device, &attributes, static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
        return stream;
    }

    void notify() { pa_threaded_mainloop_signal(m_loop, 0); }

    // Waits on the main loop's signal until `done` holds, at most 5 seconds.
    template <typename Done>
    bool wait_for(Done const& done)
    {
        auto const deadline = std::chrono::steady_clock::now() + 5s;
        pa_threaded_mainloop_lock(m_loop);
        bool result = done();
        while (!result && std::chrono::steady_clock::now() < deadline) {
            pa_threaded_mainloop_unlock(m_loop);
            std::this_thread::sleep_for(1ms);
            pa_threaded_mainloop_lock(m_loop);
            result = done();
        }
        pa_threaded_mainloop_unlock(m_loop);
        return result;
    }

    pa_threaded_mainloop* m_loop { nullptr };
    pa_context* m_context { nullptr };
    bool m_microphone_data { false }; // Used under the loop's lock.
};

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Milliseconds from the answer until the snapshot shows the microphone's level; -1 when it does
// not within a second.
double level_shows_after(recorder::Recorder& recorder)
{
    auto const answered = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - answered < 1s) {
        if (recorder::build_recording_snapshot(recorder).microphone_level > 0.0f)
            return milliseconds_since(answered);
        std::this_thread::sleep_for(1ms);
    }
    return -1.0;
}

void start_recording_beside_plain_libpulse(benchmark::State& state)
{
    auto backend = std::make_shared<platform::PulseAudioBackend>();
    // The application lists its devices long before a recording starts: the connection is up.
    PlainPulse pulse;
    if (!backend->input_devices() || !pulse.ready()) {
        state.SkipWithError("no audio server");
        return;
    }
    bench::PulseRecorder bench_recorder("mervalo-start-recording", backend);
    auto* recorder = bench_recorder.recorder();
    if (recorder == nullptr) {
        state.SkipWithError("the database cannot open");
        return;
    }

    for (auto _ : state) {
        std::vector<double> ours;
        std::vector<double> reference;
        std::vector<double> levels;
        for (int start = 0; start < kStarts; ++start) {
            std::this_thread::sleep_for(kIdleBeforeStart);
            auto const started = std::chrono::steady_clock::now();
            auto const session = recorder::start_recording_task(*recorder, bench_recorder.gate(), recorder::StartRequest { .source = "manual" });
            ours.push_back(milliseconds_since(started));
            if (!session) {
                state.SkipWithError("the recording did not start");
                return;
            }
            levels.push_back(level_shows_after(*recorder));
            if (!recorder::stop_and_finalize(*recorder)) {
                state.SkipWithError("the recording did not stop");
                return;
            }

            std::this_thread::sleep_for(kIdleBeforeStart);
            auto const opened = std::chrono::steady_clock::now();
            if (!pulse.open_both()) {
                state.SkipWithError("the streams did not open");
                return;
            }
            reference.push_back(milliseconds_since(opened));
        }
        state.counters["start_ms"] = median(ours);
        state.counters["reference_ms"] = median(reference);
        state.counters["x_reference"] = median(ours) / median(reference);
        state.counters["level_shows_after_answer_ms"] = median(levels);
    }
}

BENCHMARK(start_recording_beside_plain_libpulse)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}
