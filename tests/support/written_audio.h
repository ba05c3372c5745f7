#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "recorder/recorder.h"

namespace mervalo::test {

// Samples per channel, the microphone's then the system's.
using ChannelSamples = std::array<std::uint64_t, 2>;

// The samples each channel of the live recording has handed its chunk writer; zeros without one.
ChannelSamples samples_written(recorder::Recorder& recorder);

// Waits until each channel has handed the writer more than `since`, at most `limit`: audio reached
// both channels' chunks, where a test would otherwise sleep for it. True when it has.
bool wait_for_audio_written(recorder::Recorder& recorder, ChannelSamples since = {}, std::chrono::seconds limit = std::chrono::seconds(20));

}
