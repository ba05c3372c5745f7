/*
 * Encodes 16 kHz mono audio into an Ogg/Opus stream held in memory. `open` prepares libopus and
 * libogg and writes two header packets; `push` cuts samples into frames and keeps the remainder in
 * `pending`; `finish` pads, adds silence and closes. Encoded packets wait in `held_packet` for one
 * frame, so the final one can carry the end flag and a granule that trims the padding. `finish`
 * moves the state out, so no other method that reads it may be called on that object afterwards.
 */
#include "audio/encoder.h"

#include "audio/codec_bytes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <ogg/ogg.h>
#include <opus/opus.h>

namespace mervalo::audio {

namespace {

using codec_bytes::opus_failure;
using codec_bytes::put_le;

constexpr opus_int32 kBitRate = 64000;
constexpr std::size_t kMaxPacketBytes = 4000;
// Ogg granule positions of an Opus stream count 48 kHz samples: 3 per 16 kHz sample.
constexpr std::uint64_t kGranulePerSample = 3;
// 320 samples times 3 is 960 granule units, or 20 ms at 48 kHz.
constexpr std::uint64_t kGranulePerFrame = OggOpusEncoder::kFrameSamples * kGranulePerSample;
// A packet takes one lacing value per full 255 bytes plus a closing one, so a 160-byte packet (20
// ms at 64 kbit/s) uses one and a page can hold 255 of them.
constexpr int kLacingValuesPerPage = 255;

// The pre-skip written here must be the value `finish` adds to the final granule, or the decoder
// trims the wrong amount.
std::array<std::uint8_t, 19> opus_head()
{
    std::array<std::uint8_t, 19> head {};
    std::memcpy(head.data(), "OpusHead", 8);
    head[8] = 1;
    head[9] = 1;
    put_le(head, 10, OggOpusEncoder::kPreSkip, 2);
    put_le(head, 12, kSampleRate, 4);
    put_le(head, 16, 0, 2);
    head[18] = 0;
    return head;
}

// The size is 8 magic bytes, 4 for the vendor length, 7 for the vendor and 4 for a comment count
// of zero. A vendor of another length needs a new array size and a new offset for the count.
std::array<std::uint8_t, 23> opus_tags()
{
    constexpr std::string_view vendor = "mervalo";
    std::array<std::uint8_t, 23> tags {};
    std::memcpy(tags.data(), "OpusTags", 8);
    put_le(tags, 8, vendor.size(), 4);
    std::memcpy(tags.data() + 12, vendor.data(), vendor.size());
    put_le(tags, 19, 0, 4);
    return tags;
}

struct OpusEncoderDeleter {
    void operator()(OpusEncoder* encoder) const noexcept { opus_encoder_destroy(encoder); }
};

}

struct OggOpusEncoder::State {
    std::unique_ptr<OpusEncoder, OpusEncoderDeleter> opus;
    ogg_stream_state stream {};
    // Set only once ogg_stream_init has succeeded, so a State dropped by an early return in `open`
    // does not clear an uninitialised stream.
    bool stream_ready { false };
    std::vector<std::uint8_t> pages;
    std::array<unsigned char, kMaxPacketBytes> packet_buffer {};
    std::vector<float> pending;
    std::optional<std::vector<std::uint8_t>> held_packet;
    // Counts audio packets written by `encode_frame`. The headers and the final packet are left
    // out, which lets `finish` use it as the start boundary of that last packet.
    std::uint64_t packets_written { 0 };
    std::uint64_t samples_pushed { 0 };
    std::int64_t next_packet_number { 0 };

    ~State()
    {
        if (stream_ready)
            ogg_stream_clear(&stream);
    }

    void append_page(ogg_page const& page)
    {
        // The page points into the stream's own buffers, which later libogg calls reuse, so its
        // bytes are copied at once.
        pages.insert(pages.end(), page.header, page.header + page.header_len);
        pages.insert(pages.end(), page.body, page.body + page.body_len);
    }

    // Pages leave the stream only when full (255 lacing values), or all at once when `flush`
    // is asked for: the headers each end a page, and the last packet ends the stream.
    enum class Flush { WhenFull, All };
    void emit_pages(Flush flush)
    {
        ogg_page page;
        while (flush == Flush::All || stream.lacing_fill >= kLacingValuesPerPage) {
            // The INT_MAX fill target stops libogg from ending pages at its usual body size,
            // leaving the lacing count as the limit. A result of 0 means nothing is left, which
            // ends the `All` case.
            if (ogg_stream_flush_fill(&stream, &page, INT_MAX) == 0)
                break;
            append_page(page);
        }
    }

    [[nodiscard]] bool write_packet(std::span<std::uint8_t const> bytes, std::uint64_t granule, bool end_of_stream,
        Flush flush)
    {
        ogg_packet packet {};
        // libogg's packet field is not const, but ogg_stream_packetin only reads the bytes and
        // copies them, so the caller's buffer need not outlive the call.
        packet.packet = const_cast<unsigned char*>(bytes.data());
        packet.bytes = static_cast<long>(bytes.size());
        packet.b_o_s = next_packet_number == 0 ? 1 : 0;
        packet.e_o_s = end_of_stream ? 1 : 0;
        packet.granulepos = static_cast<ogg_int64_t>(granule);
        packet.packetno = next_packet_number++;
        if (ogg_stream_packetin(&stream, &packet) != 0)
            return false;
        emit_pages(flush);
        return true;
    }

    // Encodes one frame and writes the packet held before it: a packet is written only once
    // the next one exists, so the last one can carry the end-of-stream flag.
    [[nodiscard]] Result<void> encode_frame(std::span<float const> frame)
    {
        int const length = opus_encode_float(opus.get(), frame.data(), static_cast<int>(frame.size()),
            packet_buffer.data(), static_cast<opus_int32>(packet_buffer.size()));
        if (length < 0)
            return fail(AppError::encoder(fmt::format("opus encode: {}", opus_failure("opus_encode_float", length))));
        // The first frame finds no earlier packet and writes nothing; from the second on, each
        // call releases the one before.
        auto earlier = std::exchange(held_packet, std::vector<std::uint8_t>(packet_buffer.begin(), packet_buffer.begin() + length));
        if (!earlier)
            return {};
        // Counted before the write because a granule marks the end of its packet: the first gets
        // 960, the second 1920.
        ++packets_written;
        if (!write_packet(*earlier, packets_written * kGranulePerFrame, false, Flush::WhenFull))
            return fail(AppError::encoder("ogg packet: ogg_stream_packetin failed"));
        return {};
    }
};

OggOpusEncoder::OggOpusEncoder(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

OggOpusEncoder::OggOpusEncoder(OggOpusEncoder&&) noexcept = default;
OggOpusEncoder& OggOpusEncoder::operator=(OggOpusEncoder&&) noexcept = default;
OggOpusEncoder::~OggOpusEncoder() = default;

Result<OggOpusEncoder> OggOpusEncoder::open(std::uint32_t serial)
{
    auto state = std::make_unique<State>();
    int error = OPUS_OK;
    state->opus.reset(opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_AUDIO, &error));
    if (error != OPUS_OK || !state->opus)
        return fail(AppError::encoder(fmt::format("opus init: {}", opus_failure("opus_encoder_create", error))));
    if (int const result = opus_encoder_ctl(state->opus.get(), OPUS_SET_BITRATE(kBitRate)); result < 0)
        return fail(AppError::encoder(
            fmt::format("opus bitrate: {}", opus_failure("opus_encoder_ctl(ffi :: OPUS_SET_BITRATE_REQUEST)", result))));
    // Variable bit rate is the library's default too; its result changes nothing we would do.
    opus_encoder_ctl(state->opus.get(), OPUS_SET_VBR(1));

    if (ogg_stream_init(&state->stream, static_cast<int>(serial)) != 0)
        return fail(AppError::encoder("ogg head: ogg_stream_init failed"));
    state->stream_ready = true;
    state->pending.reserve(4 * kFrameSamples);

    // Flushing after each header puts both on pages of their own, so audio starts on a fresh page
    // as Ogg Opus requires.
    if (!state->write_packet(opus_head(), 0, false, State::Flush::All))
        return fail(AppError::encoder("ogg head: ogg_stream_packetin failed"));
    if (!state->write_packet(opus_tags(), 0, false, State::Flush::All))
        return fail(AppError::encoder("ogg tags: ogg_stream_packetin failed"));
    return OggOpusEncoder(std::move(state));
}

Result<void> OggOpusEncoder::push(std::span<float const> samples)
{
    State& state = *m_state;
    state.samples_pushed += samples.size();
    // Leftovers go first to keep the samples in order. With 100 pending and 600 pushed, 220
    // complete a frame, 320 are encoded directly and 60 wait.
    if (!state.pending.empty()) {
        std::size_t const taken = std::min(samples.size(), kFrameSamples - state.pending.size());
        state.pending.insert(state.pending.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(taken));
        samples = samples.subspan(taken);
        if (state.pending.size() < kFrameSamples)
            return {};
        auto const frame = std::exchange(state.pending, {});
        state.pending.reserve(4 * kFrameSamples);
        TRY(state.encode_frame(frame));
    }
    // Whole frames are encoded straight from the caller's samples, without copying.
    while (samples.size() >= kFrameSamples) {
        auto const frame = samples.first(kFrameSamples);
        samples = samples.subspan(kFrameSamples);
        TRY(state.encode_frame(frame));
    }
    // Nothing is pending at this point, so assigning loses no samples; at most 319 remain.
    state.pending.assign(samples.begin(), samples.end());
    return {};
}

Result<std::vector<std::uint8_t>> OggOpusEncoder::finish() &&
{
    auto const state = std::move(m_state);
    if (!state->pending.empty()) {
        state->pending.resize(kFrameSamples, 0.0f);
        TRY(state->encode_frame(state->pending));
    }
    // The pre-skip of 312 units is 104 samples at 16 kHz, which this 320-sample frame covers.
    // Encoding it also releases the last real packet and leaves the silent one held for closing.
    std::array<float, kFrameSamples> const silence {};
    TRY(state->encode_frame(silence));

    auto last = std::exchange(state->held_packet, std::nullopt);
    if (!last)
        return fail(AppError::encoder("no packet to close the stream with"));

    // The final granule tells a decoder where the chunk's real audio ends, so the padding of
    // the last frames is cut off; it stays between the last two packet boundaries.
    std::uint64_t const floor = state->packets_written * kGranulePerFrame;
    std::uint64_t granule = floor + kGranulePerFrame;
    // For 1280 samples, four packets are written and the bounds are 3840 and 4800, so 3840 + 312 =
    // 4152 stands. For 1000 samples, 3312 lies below the floor and is raised to 3840. With no
    // samples the silent packet keeps its full 960.
    if (state->samples_pushed != 0)
        granule = std::clamp(state->samples_pushed * kGranulePerSample + kPreSkip, floor, floor + kGranulePerFrame);
    if (!state->write_packet(*last, granule, true, State::Flush::All))
        return fail(AppError::encoder("ogg packet: ogg_stream_packetin failed"));
    return std::move(state->pages);
}

std::uint64_t OggOpusEncoder::samples_pushed() const { return m_state->samples_pushed; }
// While pushing, this is one less than the frames encoded, since the newest packet is still held.
std::uint64_t OggOpusEncoder::packets_written() const { return m_state->packets_written; }
std::span<std::uint8_t const> OggOpusEncoder::pages() const { return m_state->pages; }

std::uint32_t stream_serial(Uuid const& session_id, CaptureChannel channel, std::uint32_t sequence)
{
    // The text form always ends in eight hex digits: the id's last four bytes, big-endian.
    auto const text = session_id.to_string();
    std::uint32_t tail = 0;
    std::from_chars(text.data() + text.size() - 8, text.data() + text.size(), tail, 16);
    // Channel value 0 gives 0x10000000 and 1 gives 0x20000000. Sequences below 2^28 leave those
    // top bits alone, so channels cannot collide within a session.
    std::uint32_t const channel_term = (static_cast<std::uint32_t>(channel) << 28) + 0x10000000u;
    return channel_term ^ sequence ^ tail;
}

}
