#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/audio_block.h"
#include "error/app_error.h"
#include "util/uuid.h"

namespace mervalo::audio {

// One chunk's Ogg/Opus stream, built in memory: 16 kHz mono Opus in 20 ms frames, the two
// header pages written at open, pages cut only when they fill their 255 lacing values, and
// the end-of-stream page written by `finish`.
class OggOpusEncoder {
public:
    static constexpr std::size_t kFrameSamples = 320;
    static constexpr std::uint16_t kPreSkip = 312;

    [[nodiscard]] static Result<OggOpusEncoder> open(std::uint32_t serial);

    OggOpusEncoder(OggOpusEncoder&&) noexcept;
    OggOpusEncoder& operator=(OggOpusEncoder&&) noexcept;
    ~OggOpusEncoder();

    // Appends 16 kHz mono samples and encodes every frame they complete. Samples that do not
    // fill a frame wait for the next push or for `finish`.
    [[nodiscard]] Result<void> push(std::span<float const> samples);

    // Pads the last partial frame, adds one silent frame so the decoder's delay is covered,
    // closes the stream and hands over every page. The encoder is spent afterwards.
    [[nodiscard]] Result<std::vector<std::uint8_t>> finish() &&;

    [[nodiscard]] std::uint64_t samples_pushed() const;
    [[nodiscard]] std::uint64_t packets_written() const;
    // The pages completed so far.
    [[nodiscard]] std::span<std::uint8_t const> pages() const;

private:
    struct State;
    explicit OggOpusEncoder(std::unique_ptr<State>);

    std::unique_ptr<State> m_state;
};

// The Ogg serial of a chunk's stream: unique per channel and sequence within a session, and
// unlikely to repeat across sessions since it mixes in the session id's last four bytes.
[[nodiscard]] std::uint32_t stream_serial(Uuid const& session_id, CaptureChannel, std::uint32_t sequence);

}
