/*
 * Converts interleaved device audio to 16 kHz mono and measures its level. Each call averages
 * whole frames into `pending`, then slides a window over it, moving the fractional `position` one
 * step per output sample. Samples before the next window are dropped and `position` shifts back
 * with them, so the two must change together. Flushing emits the shortened windows at the end and
 * resets both, which makes it the last call for a stream.
 */
#include "audio/convert.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/audio_block.h"

namespace mervalo::audio {

namespace {

// Sums start from negative zero so that a window of negative zeros stays negative zero.
float mean(std::span<float const> window)
{
    float sum = -0.0f;
    for (float value : window)
        sum += value;
    return sum / static_cast<float>(window.size());
}

std::size_t read_index(double position) { return position > 0.0 ? static_cast<std::size_t>(position) : 0; }

double step_of(ResampleState const& state) { return static_cast<double>(state.rate) / kSampleRate; }

void drop_consumed(ResampleState& state, std::size_t consumed)
{
    // At 44100 Hz the step is 2.75625 and the window 3. Four pending samples give one output, then
    // index 2 lacks a full window: two samples are dropped and `position` becomes 0.75625, keeping
    // the fraction for the next call.
    if (consumed == 0)
        return;
    auto const dropped = std::min(consumed, state.pending.size());
    state.pending.erase(state.pending.begin(), state.pending.begin() + static_cast<std::ptrdiff_t>(dropped));
    state.position -= static_cast<double>(consumed);
}

}

ResampleState new_resampler(std::uint32_t rate, std::uint16_t channels)
{
    // A zero rate would give a step of 0 and a loop that never advances; zero channels would
    // divide by zero.
    return ResampleState { .rate = std::max<std::uint32_t>(rate, 1), .channels = std::max<std::uint16_t>(channels, 1) };
}

std::vector<float> downmix_and_resample(ResampleState& state, std::span<float const> interleaved)
{
    if (interleaved.empty())
        return {};
    std::size_t const channels = state.channels;
    std::size_t const frames = interleaved.size() / channels;
    state.pending.reserve(state.pending.size() + frames);
    for (std::size_t frame = 0; frame < frames; ++frame)
        state.pending.push_back(mean(interleaved.subspan(frame * channels, channels)));

    // At 16 kHz step and window are both 1, so the mono samples are the result and nothing stays
    // pending.
    if (state.rate == kSampleRate)
        return std::exchange(state.pending, {});

    double const step = step_of(state);
    auto const window = static_cast<std::size_t>(std::ceil(step));
    std::vector<float> output;
    output.reserve(static_cast<std::size_t>(static_cast<double>(state.pending.size()) / step) + 1);
    std::size_t index = read_index(state.position);
    while (index + window <= state.pending.size()) {
        output.push_back(mean(std::span(state.pending).subspan(index, window)));
        state.position += step;
        index = read_index(state.position);
    }
    drop_consumed(state, index);
    return output;
}

std::vector<float> flush_resampler(ResampleState& state)
{
    std::vector<float> output;
    if (state.rate == kSampleRate) {
        output = std::exchange(state.pending, {});
    } else {
        double const step = step_of(state);
        auto const window = static_cast<std::size_t>(std::ceil(step));
        std::span<float const> const pending(state.pending);
        // The index stays below the size, so `mean` never divides by an empty window.
        for (std::size_t index = read_index(state.position); index < pending.size();
             index = read_index(state.position)) {
            output.push_back(mean(pending.subspan(index, std::min(window, pending.size() - index))));
            state.position += step;
        }
        state.pending.clear();
    }
    state.position = 0.0;
    return output;
}

float sample_from_i16(std::int16_t value) { return static_cast<float>(value) * (1.0f / 32768.0f); }

float sample_from_u16(std::uint16_t value)
{
    // Flipping the top bit recentres the range: 0x8000 becomes 0, 0x0000 becomes -32768.
    return sample_from_i16(static_cast<std::int16_t>(value ^ 0x8000u));
}

std::vector<float> samples_from_i16(std::span<std::int16_t const> values)
{
    std::vector<float> samples(values.size());
    std::ranges::transform(values, samples.begin(), sample_from_i16);
    return samples;
}

std::vector<float> samples_from_u16(std::span<std::uint16_t const> values)
{
    std::vector<float> samples(values.size());
    std::ranges::transform(values, samples.begin(), sample_from_u16);
    return samples;
}

float block_level(std::span<float const> samples)
{
    float level = 0.0f;
    for (float sample : samples) {
        if (!std::isnan(sample))
            level = std::max(level, std::fabs(sample));
    }
    return level;
}

std::uint32_t level_milli(float level)
{
    // Written as a negation so that NaN also gives 0 instead of reaching the integer conversion.
    if (!(level > 0.0f))
        return 0;
    return static_cast<std::uint32_t>(std::min(level, 1.0f) * 1000.0f);
}

}
