#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "util/enum_text.h"

namespace mervalo::audio {

inline constexpr std::uint32_t kSampleRate = 16000;

// Each channel has its own capture thread, chunk folder and chunk rows.
enum class CaptureChannel : std::uint8_t { Microphone, System };

// Each channel's name in chunk rows, folders, answers and log events.
inline constexpr EnumText<CaptureChannel> kChannelNames[] = {
    { CaptureChannel::Microphone, "microphone" },
    { CaptureChannel::System, "system" },
};

[[nodiscard]] constexpr std::string_view channel_name(CaptureChannel channel)
{
    return enum_text(kChannelNames, channel);
}

[[nodiscard]] constexpr std::optional<CaptureChannel> parse_channel(std::string_view text)
{
    return parse_enum(kChannelNames, text);
}

// 16 kHz mono audio on one channel's continuous timeline: each block starts where the last
// ended. An empty block with `boundary` set asks the writer to close the channel's open chunk.
struct AudioBlock {
    std::vector<float> samples;
    std::uint64_t start_sample { 0 };
    float level { 0 };
    CaptureChannel channel { CaptureChannel::Microphone };
    bool boundary { false };
};

}
