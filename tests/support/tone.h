#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace mervalo::test {

// A sine tone at 16 kHz.
std::vector<float> tone(std::size_t samples, double frequency_hz, float amplitude = 0.5f, double sample_rate = 16000.0);

// The frequency of a tone, from its upward zero crossings.
double measured_frequency(std::span<float const> samples, double sample_rate = 16000.0);

// The root mean square of the samples.
double rms(std::span<float const> samples);

}
