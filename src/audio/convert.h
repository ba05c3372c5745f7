#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mervalo::audio {

// Turns interleaved audio at a device's rate into 16 kHz mono. Input that does not yet fill
// an output window waits in `pending`; `position` keeps the fractional read position between
// calls, so a stream delivered in small buffers converts like one long buffer.
struct ResampleState {
    std::vector<float> pending;
    double position { 0.0 };
    std::uint32_t rate { 1 };
    std::uint16_t channels { 1 };
};

// A fresh converter; a rate or channel count of 0 counts as 1.
[[nodiscard]] ResampleState new_resampler(std::uint32_t rate, std::uint16_t channels);

// Averages each whole frame's channels (a trailing partial frame is ignored), then produces
// 16 kHz samples as the mean of ceil(rate / 16000) input samples at every step of
// rate / 16000. Only full windows are produced; the rest waits for the next call.
[[nodiscard]] std::vector<float> downmix_and_resample(ResampleState&, std::span<float const> interleaved);

// The end of the input: produces the remaining windows, the last ones cut short at the end
// of the data, and leaves the converter empty.
[[nodiscard]] std::vector<float> flush_resampler(ResampleState&);

// Device sample formats as floats in [-1, 1): signed 16-bit scales by 1/32768; unsigned
// 16-bit is offset binary around 0x8000.
[[nodiscard]] float sample_from_i16(std::int16_t);
[[nodiscard]] float sample_from_u16(std::uint16_t);
[[nodiscard]] std::vector<float> samples_from_i16(std::span<std::int16_t const>);
[[nodiscard]] std::vector<float> samples_from_u16(std::span<std::uint16_t const>);

// The largest absolute sample of a block; NaN samples are ignored, an empty block is 0.
[[nodiscard]] float block_level(std::span<float const> samples);

// A level as the meter keeps it: clamped to [0, 1], times 1000, truncated.
[[nodiscard]] std::uint32_t level_milli(float level);

}
