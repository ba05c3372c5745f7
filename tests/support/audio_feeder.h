#pragma once

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "fakes/fake_audio_backend.h"

namespace mervalo::test {

// Plays a tone into whatever streams the fake backend has open, in real time, the way a
// device would: 20 ms buffers at 48 kHz, mono for the microphone, stereo for system audio.
class AudioFeeder {
public:
    static constexpr std::string_view kMicrophone = "Built-in Microphone";

    explicit AudioFeeder(FakeAudioBackend& backend)
        : m_backend(backend)
    {
        m_backend.set_inputs({ std::string(kMicrophone) }, std::string(kMicrophone));
        m_backend.set_outputs({ "Speakers" }, std::string("Speakers"));
        m_backend.set_format(std::string(FakeAudioBackend::kSystemDevice), { 48000, 2, platform::SampleFormat::F32 });
        m_thread = std::jthread([this](std::stop_token stop) { feed(stop); });
    }

private:
    void feed(std::stop_token const& stop)
    {
        constexpr std::size_t kFrames = 960;
        std::uint64_t frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            std::vector<float> mono(kFrames);
            std::vector<float> stereo(kFrames * 2);
            for (std::size_t i = 0; i < kFrames; ++i) {
                auto const value = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(frame + i) / 48000.0));
                mono[i] = value;
                stereo[2 * i] = stereo[2 * i + 1] = value;
            }
            frame += kFrames;
            auto const now = std::chrono::steady_clock::now();
            if (auto microphone = m_backend.latest(std::string(kMicrophone)); microphone && !microphone->released())
                microphone->deliver(mono, now);
            if (auto system = m_backend.latest(std::string(FakeAudioBackend::kSystemDevice)); system && !system->released())
                system->deliver(stereo, now);
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    }

    FakeAudioBackend& m_backend;
    std::jthread m_thread;
};

}
