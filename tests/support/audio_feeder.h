#pragma once

#include <array>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

#include "fakes/fake_audio_backend.h"

namespace mervalo::test {

// Plays a tone into whatever streams the fake backend has open, the way a device would: 20 ms
// buffers at 48 kHz, mono for the microphone, stereo for system audio.
//
// By default it plays in real time. Faster, it plays `speed` buffers every 20 ms and stamps
// each with its instant on the tone's own timeline, which runs ahead of the wall clock; the
// capture places audio by those instants, so hours of recording pass in minutes on the real
// clock. A stream's queue drops what does not fit, so `speed` stays under its capacity, and
// `may_play` (asked with the audio delivered to a microphone stream so far) holds the tone back
// while the recording catches up or once it has had enough.
class AudioFeeder {
public:
    static constexpr std::string_view kMicrophone = "Built-in Microphone";
    static constexpr auto kBufferDuration = std::chrono::milliseconds(20);
    using PlayGate = std::function<bool(std::chrono::milliseconds delivered)>;

    explicit AudioFeeder(FakeAudioBackend& backend, unsigned speed = 1, PlayGate may_play = {})
        : m_backend(backend)
        , m_speed(std::min<std::size_t>(speed, platform::BufferQueue::kCapacity / 2))
        , m_may_play(std::move(may_play))
    {
        m_backend.set_inputs({ std::string(kMicrophone) }, std::string(kMicrophone));
        m_backend.set_outputs({ "Speakers" }, std::string("Speakers"));
        m_backend.set_format(std::string(FakeAudioBackend::kSystemDevice), { 48000, 2, platform::SampleFormat::F32 });
        m_thread = std::jthread([this](std::stop_token stop) { feed(stop); });
    }

private:
    static constexpr std::size_t kFrames = 960;
    // 440 Hz repeats exactly every 100 ms at 48 kHz: five buffers hold the whole tone.
    static constexpr std::size_t kToneBuffers = 5;

    struct ToneBuffer {
        std::vector<float> mono;
        std::vector<float> stereo;
    };

    static std::array<ToneBuffer, kToneBuffers> tone()
    {
        std::array<ToneBuffer, kToneBuffers> buffers;
        for (std::size_t buffer = 0; buffer < kToneBuffers; ++buffer) {
            buffers[buffer].mono.resize(kFrames);
            buffers[buffer].stereo.resize(kFrames * 2);
            for (std::size_t i = 0; i < kFrames; ++i) {
                auto const frame = static_cast<double>(buffer * kFrames + i);
                auto const value = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * frame / 48000.0));
                buffers[buffer].mono[i] = value;
                buffers[buffer].stereo[2 * i] = buffers[buffer].stereo[2 * i + 1] = value;
            }
        }
        return buffers;
    }

    void feed(std::stop_token const& stop)
    {
        auto const buffers = tone();
        std::size_t played = 0;
        std::size_t delivered = 0;
        auto const start = std::chrono::steady_clock::now();
        auto next = start;
        while (!stop.stop_requested()) {
            std::size_t burst = 0;
            for (; burst < m_speed && may_play(delivered); ++burst, ++played) {
                auto const& buffer = buffers[played % kToneBuffers];
                auto const captured_at = start + static_cast<long>(played) * kBufferDuration;
                if (auto microphone = m_backend.latest(std::string(kMicrophone)); microphone && !microphone->released()) {
                    microphone->deliver(buffer.mono, captured_at);
                    ++delivered;
                }
                if (auto system = m_backend.latest(std::string(FakeAudioBackend::kSystemDevice)); system && !system->released())
                    system->deliver(buffer.stereo, captured_at);
            }
            if (burst < m_speed) {
                // Held back: look again shortly, and start a fresh pace once allowed.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                next = std::chrono::steady_clock::now();
                continue;
            }
            next += kBufferDuration;
            std::this_thread::sleep_until(next);
        }
    }

    bool may_play(std::size_t delivered) const { return !m_may_play || m_may_play(static_cast<long>(delivered) * kBufferDuration); }

    FakeAudioBackend& m_backend;
    std::size_t const m_speed;
    PlayGate const m_may_play;
    std::jthread m_thread;
};

}
