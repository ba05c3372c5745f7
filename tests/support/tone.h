#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace mervalo::test {

// A sine tone at 16 kHz.
std::vector<float> tone(std::size_t samples, double frequency_hz, float amplitude = 0.5f, double sample_rate = 16000.0);

// The frequency of a tone, from its upward zero crossings.
double measured_frequency(std::span<float const> samples, double sample_rate = 16000.0);

// The frequency of a tone from the median period between upward zero crossings, so that a
// dropout or silence in the sound does not shift it.
double median_frequency(std::span<float const> samples, double sample_rate = 16000.0);

// The share of the samples' energy at one frequency (Goertzel): near 1 for a pure tone at that
// frequency, near 0 for sound without it. Each of two equally loud tones has about half.
double energy_share_at(std::span<float const> samples, double frequency_hz, double sample_rate = 16000.0);

// The root mean square of the samples.
double rms(std::span<float const> samples);

}
