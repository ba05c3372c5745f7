/*
 * Makes sine tones and measures recorded or processed sound with plain arithmetic on float
 * samples, keeping no state between calls. Two routines find a frequency from upward zero
 * crossings, one from the average over the whole span and one from the median period. The other
 * two measure energy, at a single frequency or overall. Input too short or too silent to measure
 * gives 0.0 instead of a division by zero.
 */
#include "support/tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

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
    // Crossings enclose one period fewer than their count. Three crossings 16 samples apart span
    // 32 samples, so at 16 kHz this gives 2 * 16000 / 32 = 1000 Hz.
    return static_cast<double>(crossings - 1) * sample_rate / static_cast<double>(last - first);
}

double median_frequency(std::span<float const> samples, double sample_rate)
{
    // Crossings further apart than a 100 Hz period lie on either side of a dropout.
    double const longest_period = sample_rate / 100.0;
    std::vector<double> periods;
    std::optional<double> previous;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        float const before = samples[i - 1];
        float const after = samples[i];
        // Shallow crossings are skipped so that faint noise around zero adds no false periods. A
        // sine rises by about 2 * pi * amplitude * frequency / rate per sample there, so at
        // amplitude 0.5 and 16 kHz it must exceed roughly 255 Hz to count.
        if (!(before < 0.0f && after >= 0.0f) || after - before < 0.05f)
            continue;
        // Placed between the two samples by interpolation.
        double const crossing = static_cast<double>(i - 1) + before / (before - after);
        if (previous && crossing - *previous < longest_period)
            periods.push_back(crossing - *previous);
        // Moves on even when the gap was rejected, so measuring resumes from the first crossing
        // after a dropout.
        previous = crossing;
    }
    if (periods.empty())
        return 0.0;
    std::ranges::nth_element(periods, periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2));
    return sample_rate / periods[periods.size() / 2];
}

double energy_share_at(std::span<float const> samples, double frequency_hz, double sample_rate)
{
    double const coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency_hz / sample_rate);
    double previous = 0.0;
    double before_previous = 0.0;
    double energy = 0.0;
    for (float sample : samples) {
        double const current = sample + coefficient * previous - before_previous;
        before_previous = previous;
        previous = current;
        energy += double { sample } * sample;
    }
    if (energy <= 0.0)
        return 0.0;
    // The squared magnitude at the frequency. A pure tone of amplitude A over N samples gives
    // about (A * N / 2)^2 here and A^2 * N / 2 as energy, so the scaled result is near 1.
    double const power = previous * previous + before_previous * before_previous - coefficient * previous * before_previous;
    return 2.0 * power / (static_cast<double>(samples.size()) * energy);
}

double rms(std::span<float const> samples)
{
    double sum = 0.0;
    for (float sample : samples)
        sum += double { sample } * sample;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}
