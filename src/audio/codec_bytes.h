#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

// Byte-level helpers shared by the Ogg/Opus encoder and the chunk decoders.
namespace mervalo::audio::codec_bytes {

inline void put_le(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint16_t read_u16(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t read_u32(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    return std::uint32_t { read_u16(bytes, offset) } | (std::uint32_t { read_u16(bytes, offset + 2) } << 16);
}

inline bool starts_with(std::span<std::uint8_t const> bytes, std::string_view prefix, std::size_t offset = 0)
{
    return bytes.size() >= offset + prefix.size() && std::memcmp(bytes.data() + offset, prefix.data(), prefix.size()) == 0;
}

// "call: library text" for a failed libopus call; codes the library does not define read as
// its "unknown error".
std::string opus_failure(std::string_view call, int code);

}
