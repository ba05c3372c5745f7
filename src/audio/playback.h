#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "platform/file_system.h"

namespace mervalo::audio {

// One stored chunk handed to the assembly: its channel text as the row stores it, its
// decrypted bytes and its sequence number.
struct PlaybackItem {
    std::string channel;
    std::vector<std::uint8_t> plaintext;
    std::uint32_t sequence { 0 };
};

// A meeting's audio mixed into one 16 kHz mono track.
struct MeetingTrack {
    std::vector<float> samples;

    [[nodiscard]] double duration_seconds() const;
};

// Decodes one chunk's plaintext, an Ogg/Opus stream or a RIFF/WAVE file, to 16 kHz mono
// samples, replacing what `samples` held (its memory is reused).
[[nodiscard]] Result<void> decode_chunk(std::span<std::uint8_t const> plaintext, std::vector<float>& samples);

// A RIFF/WAVE file's header within what decoding accepts (the Encoder error of decoding when it
// is not); anything that is not a RIFF/WAVE file passes.
[[nodiscard]] Result<void> check_wav_header(std::span<std::uint8_t const>);

// Lays each channel's chunks end to end in sequence order and mixes the microphone and system
// tracks into one. A chunk that does not decode is logged and left out. The plaintexts are
// released as they are decoded, so the mixed track is the only whole copy of the meeting.
[[nodiscard]] Result<MeetingTrack> assemble_meeting_track(std::vector<PlaybackItem> items);

// A 16 kHz mono 16-bit PCM WAV file of the samples, each clamped to [-1, 1].
[[nodiscard]] std::vector<std::uint8_t> encode_wav(std::span<float const> samples);
// The same bytes as encode_wav, written to the file a block at a time so that a long meeting's
// WAV never sits in memory beside its track.
[[nodiscard]] std::error_code write_wav(platform::WritableFile&, std::span<float const> samples);
// The length of the WAV file of that many samples.
[[nodiscard]] std::uint64_t wav_file_size(std::size_t sample_count);

}
