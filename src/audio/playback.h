#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "platform/file_system.h"
#include "util/byte_stream.h"

namespace mervalo::audio {

// One stored chunk for the assembly: its channel text as the row stores it, its sequence
// number, and how to read its plaintext when the assembly reaches it.
struct PlaybackChunk {
    std::string channel;
    std::uint32_t sequence { 0 };
    // The chunk's decrypted bytes; none when it cannot be read (the reader logs why).
    std::function<std::optional<std::vector<std::uint8_t>>()> read;
    // Set instead of `read` for a RIFF/WAVE chunk too large to hold whole (an imported meeting):
    // its plaintext as a stream, none when it cannot be opened (the opener logs why). A failure
    // while it is read fails the whole assembly, since what was written of it is unchecked.
    std::function<std::unique_ptr<ByteStream>()> stream;
};

// A meeting's audio as written: one 16 kHz mono track.
struct AssembledWav {
    std::uint64_t sample_count { 0 };

    [[nodiscard]] double duration_seconds() const;
    [[nodiscard]] std::uint64_t file_size() const;
};

// Decodes one chunk's plaintext, an Ogg/Opus stream or a RIFF/WAVE file, to 16 kHz mono
// samples, replacing what `samples` held (its memory is reused).
[[nodiscard]] Result<void> decode_chunk(std::span<std::uint8_t const> plaintext, std::vector<float>& samples);

// Reads a stream's RIFF/WAVE header and checks it is within what decoding accepts (the Encoder
// error of decoding when it is not); anything that is not a RIFF/WAVE stream passes.
[[nodiscard]] Result<void> check_wav_header(ByteStream&);

// Lays each channel's chunks end to end in sequence order, mixes the microphone and system
// tracks into one and writes it to the file as a 16 kHz mono 16-bit PCM WAV. Chunks are read
// and decoded one at a time per channel as the mix reaches them, and the WAV goes out a block
// at a time, so a five-hour meeting costs a few chunks of memory, not its whole track. A chunk
// that does not decode is logged and left out. NotFound when no chunk could be read; the
// header is written last, so a failed assembly leaves a file that is not the meeting's.
[[nodiscard]] Result<AssembledWav> write_meeting_wav(std::vector<PlaybackChunk>, platform::WritableFile&);

// A whole 16 kHz mono 16-bit PCM WAV file of the samples in memory, each clamped to [-1, 1]:
// the bytes write_meeting_wav writes for a track of these samples.
[[nodiscard]] std::vector<std::uint8_t> encode_wav(std::span<float const> samples);
// The length of the WAV file of that many samples.
[[nodiscard]] std::uint64_t wav_file_size(std::uint64_t sample_count);

}
