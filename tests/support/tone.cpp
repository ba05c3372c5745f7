#include "support/tone.h"

#include <cmath>
#include <numbers>

namespace mervalo::test {

std::vector<float> tone(std::size_t samples, double frequency_hz, float amplitude, double sample_rate)
{
    std::vector<float> values(samples);
    for (std::size_t i = 0; i < samples; ++i)
        values[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency_hz * static_cast<double>(i) / sample_rate));
    return values;
}

double measured_frequency(std::span<float const> samples, double sample_rate)
{
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return static_cast<double>(crossings - 1) * sample_rate / static_cast<double>(last - first);
}

double rms(std::span<float const> samples)
{
    double sum = 0.0;
    for (float sample : samples)
        sum += double { sample } * sample;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}
