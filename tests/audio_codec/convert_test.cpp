/*
 * Checks the path from captured samples to 16 kHz mono floats, and the level figures taken from
 * them. new_resampler fixes the rate and channels, each downmix_and_resample call averages the
 * windows it can complete and leaves the rest in the state, and flush_resampler empties that state
 * at the end. A stream must therefore keep one state across its buffers.
 */
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "audio/convert.h"

namespace mervalo::audio {
namespace {

// Neighbouring samples differ, so a window that starts one frame early or late gives another mean.
std::vector<float> ramp(std::size_t count, float start = 0.0f)
{
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), start);
    return values;
}

TEST(DownmixAndResample, Stereo48kAveragesThreeFrameMeansPerSample)
{
    auto state = new_resampler(48000, 2);
    auto const input = ramp(960);
    auto const output = downmix_and_resample(state, input);
    ASSERT_EQ(output.size(), 160u);
    for (std::size_t i = 0; i < output.size(); ++i) {
        SCOPED_TRACE(i);
        float expected = 0.0f;
        // Output i covers frames 3i to 3i+2. For i = 0 these are samples 0 to 5, and the result is
        // 2.5.
        for (std::size_t frame = 3 * i; frame < 3 * i + 3; ++frame)
            expected += (input[2 * frame] + input[2 * frame + 1]) / 2.0f;
        EXPECT_FLOAT_EQ(output[i], expected / 3.0f);
    }
    EXPECT_TRUE(state.pending.empty());
}

TEST(DownmixAndResample, CarriesTheFractionalPositionAcrossBuffers)
{
    auto state = new_resampler(44100, 1);
    std::size_t produced = 0;
    // One output sample spans 44100 / 16000 = 2.75625 inputs, so windows begin between samples.
    // The 100 buffers hold one second, hence about 16000 outputs.
    for (int buffer = 0; buffer < 100; ++buffer)
        produced += downmix_and_resample(state, std::vector<float>(441, 0.25f)).size();
    EXPECT_NEAR(static_cast<double>(produced), 16000.0, 1.0);
    EXPECT_LT(state.pending.size(), 3u) << "only the samples of one unfinished window may wait";
}

TEST(DownmixAndResample, IgnoresATrailingPartialFrame)
{
    auto state = new_resampler(16000, 2);
    // Three values hold one stereo frame, (0.2 + 0.4) / 2 = 0.3, and the lone 0.9 is dropped.
    EXPECT_EQ(downmix_and_resample(state, std::vector<float> { 0.2f, 0.4f, 0.9f }), (std::vector<float> { 0.3f }));
}

TEST(DownmixAndResample, EightKilohertzRepeatsEachSampleTwice)
{
    auto state = new_resampler(8000, 1);
    EXPECT_EQ(downmix_and_resample(state, std::vector<float> { 0.1f, 0.2f, 0.3f }),
        (std::vector<float> { 0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f }));
    EXPECT_TRUE(flush_resampler(state).empty());
}

TEST(DownmixAndResample, ZeroRateAndChannelsCountAsOne)
{
    auto const state = new_resampler(0, 0);
    EXPECT_EQ(state.rate, 1u);
    EXPECT_EQ(state.channels, 1u);
}

TEST(FlushResampler, CutsTheLastWindowsAtTheEndOfTheData)
{
    auto state = new_resampler(48000, 1);
    // The ratio is 3, so 1, 2, 3 give 2 while 4 and 5 wait. The flush divides by the two samples
    // present, (4 + 5) / 2 = 4.5, and not by three.
    EXPECT_EQ(downmix_and_resample(state, std::vector<float> { 1, 2, 3, 4, 5 }), (std::vector<float> { 2.0f }));
    EXPECT_EQ(flush_resampler(state), (std::vector<float> { 4.5f }));
    EXPECT_TRUE(state.pending.empty());
    EXPECT_EQ(state.position, 0.0);
}

struct SampleFormatCase {
    char const* why;
    float converted;
    float expected;
};

TEST(SampleFormats, ScaleToTheFloatRange)
{
    SampleFormatCase const cases[] = {
        { "most negative signed value is -1", sample_from_i16(-32768), -1.0f },
        { "largest signed value stays below 1", sample_from_i16(32767), 32767.0f / 32768.0f },
        { "unsigned zero is the most negative", sample_from_u16(0), -1.0f },
        { "unsigned midpoint is silence", sample_from_u16(0x8000), 0.0f },
        { "largest unsigned value stays below 1", sample_from_u16(65535), 32767.0f / 32768.0f },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.converted, row.expected);
    }
    EXPECT_EQ(samples_from_i16(std::vector<std::int16_t> { -16384, 0 }), (std::vector<float> { -0.5f, 0.0f }));
    // 0xC000 is 49152, which lies 16384 above the midpoint, and 16384 / 32768 = 0.5.
    EXPECT_EQ(samples_from_u16(std::vector<std::uint16_t> { 0xC000 }), (std::vector<float> { 0.5f }));
}

TEST(BlockLevel, IsTheLargestMagnitudeIgnoringNan)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(block_level(std::vector<float> { 0.1f, nan, -0.4f, 0.3f }), 0.4f);
    EXPECT_EQ(block_level(std::vector<float> { nan }), 0.0f);
    EXPECT_EQ(block_level({}), 0.0f);
}

TEST(LevelMilli, ClampsAndTruncates)
{
    // 12.8 is cut to 12, not rounded to 13.
    EXPECT_EQ(level_milli(0.0128f), 12u);
    EXPECT_EQ(level_milli(3.0f), 1000u);
    EXPECT_EQ(level_milli(-1.0f), 0u);
    EXPECT_EQ(level_milli(std::numeric_limits<float>::quiet_NaN()), 0u);
}

}
}
