#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "error/app_error.h"

namespace mervalo::audio {

// One stored chunk handed to the assembly: its channel text as the row stores it, its
// decrypted bytes and its sequence number.
struct PlaybackItem {
    std::string channel;
    std::vector<std::uint8_t> plaintext;
    std::uint32_t sequence { 0 };
};

struct AssembledWav {
    std::vector<std::uint8_t> wav; // 16 kHz mono 16-bit PCM, 44-byte header
    double duration_seconds { 0.0 };
};

// Decodes one chunk's plaintext, an Ogg/Opus stream or a RIFF/WAVE file, to 16 kHz mono
// samples, replacing what `samples` held (its memory is reused).
[[nodiscard]] Result<void> decode_chunk(std::span<std::uint8_t const> plaintext, std::vector<float>& samples);

// Lays each channel's chunks end to end in sequence order, mixes the microphone and system
// tracks into one and writes it as a WAV file. A chunk that does not decode is logged and
// left out. The plaintexts are released as they are decoded.
[[nodiscard]] Result<AssembledWav> assemble_meeting_wav(std::vector<PlaybackItem> items);

// A 16 kHz mono 16-bit PCM WAV file of the samples, each clamped to [-1, 1].
[[nodiscard]] std::vector<std::uint8_t> encode_wav(std::span<float const> samples);

}
