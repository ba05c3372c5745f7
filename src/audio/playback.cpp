#include "audio/playback.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <ogg/ogg.h>
#include <opus/opus.h>

#include "audio/audio_block.h"
#include "audio/codec_bytes.h"
#include "audio/convert.h"
#include "log/log.h"

namespace mervalo::audio {

namespace {

using codec_bytes::opus_failure;
using codec_bytes::put_le;
using codec_bytes::read_u16;
using codec_bytes::read_u32;
using codec_bytes::starts_with;

constexpr std::string_view kLogTarget = "mervalo_lib::playback";
constexpr std::size_t kDecodeBufferFloats = 3840;
constexpr std::uint16_t kDefaultPreSkip = 312;
constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::size_t kWavWriteBlockSamples = 32768;

std::unexpected<AppError> decode_failure(std::string text) { return std::unexpected(AppError::encoder(std::move(text))); }

// Packets of one Ogg stream in memory, each with the granule position of the page it ended on.
class OggPacketReader {
public:
    struct Packet {
        std::span<std::uint8_t const> bytes;
        std::int64_t page_granule;
    };

    explicit OggPacketReader(std::span<std::uint8_t const> data)
    {
        ogg_sync_init(&m_sync);
        char* buffer = ogg_sync_buffer(&m_sync, static_cast<long>(data.size()));
        std::memcpy(buffer, data.data(), data.size());
        ogg_sync_wrote(&m_sync, static_cast<long>(data.size()));
    }

    ~OggPacketReader()
    {
        if (m_stream_ready)
            ogg_stream_clear(&m_stream);
        ogg_sync_clear(&m_sync);
    }

    OggPacketReader(OggPacketReader const&) = delete;
    OggPacketReader& operator=(OggPacketReader const&) = delete;

    // The next packet, none at the end of the data, or the reader's error text for a damaged,
    // missing or cut-off page.
    std::expected<std::optional<Packet>, std::string> next()
    {
        for (;;) {
            if (m_stream_ready) {
                ogg_packet packet;
                int const result = ogg_stream_packetout(&m_stream, &packet);
                if (result == 1)
                    return Packet { { packet.packet, static_cast<std::size_t>(packet.bytes) }, m_page_granule };
                if (result < 0)
                    return std::unexpected("missing page");
            }
            ogg_page page;
            int const result = ogg_sync_pageout(&m_sync, &page);
            if (result < 0)
                return std::unexpected("damaged page");
            if (result == 0) {
                if (m_sync.fill > m_sync.returned)
                    return std::unexpected("truncated page");
                return std::nullopt;
            }
            if (!m_stream_ready) {
                ogg_stream_init(&m_stream, ogg_page_serialno(&page));
                m_stream_ready = true;
            }
            if (ogg_stream_pagein(&m_stream, &page) != 0)
                return std::unexpected("page of another stream");
            m_page_granule = ogg_page_granulepos(&page);
        }
    }

private:
    ogg_sync_state m_sync {};
    ogg_stream_state m_stream {};
    bool m_stream_ready { false };
    std::int64_t m_page_granule { -1 };
};

struct OpusDecoderDeleter {
    void operator()(OpusDecoder* decoder) const noexcept { opus_decoder_destroy(decoder); }
};
using OpusDecoderHandle = std::unique_ptr<OpusDecoder, OpusDecoderDeleter>;

// What the headers of an Opus stream say; a stream without them is read as mono with the
// pre-skip our encoder writes.
struct OpusStreamHeader {
    int channels { 1 };
    std::uint16_t pre_skip { kDefaultPreSkip };

    // True for a header packet, which carries no audio.
    bool take(std::span<std::uint8_t const> packet)
    {
        if (starts_with(packet, "OpusHead")) {
            if (packet.size() >= 12) {
                channels = std::max<int>(packet[9], 1);
                pre_skip = read_u16(packet, 10);
            }
            return true;
        }
        return starts_with(packet, "OpusTags");
    }

    int decoder_channels() const { return channels >= 2 ? 2 : 1; }
};

Result<void> decode_ogg_opus(std::span<std::uint8_t const> plaintext, std::vector<float>& samples)
{
    OggPacketReader reader(plaintext);
    OpusStreamHeader header;
    OpusDecoderHandle decoder;
    std::array<float, kDecodeBufferFloats> decoded {};
    std::int64_t last_granule = -1;

    for (;;) {
        auto packet = reader.next();
        if (!packet) {
            if (samples.empty())
                return decode_failure(fmt::format("ogg: {}", packet.error()));
            log::warn(kLogTarget, "playback_ogg_tail detail={}", packet.error());
            break;
        }
        if (!*packet)
            break;
        auto const bytes = (*packet)->bytes;
        if (header.take(bytes))
            continue;
        int const channels = header.decoder_channels();
        if (!decoder) {
            int error = OPUS_OK;
            decoder.reset(opus_decoder_create(kSampleRate, channels, &error));
            if (error != OPUS_OK || !decoder)
                return decode_failure(fmt::format("opus init: {}", opus_failure("opus_decoder_create", error)));
        }
        // An empty packet is passed on as a lost one, so the decoder conceals the gap.
        int const frames = opus_decode_float(decoder.get(), bytes.empty() ? nullptr : bytes.data(),
            static_cast<opus_int32>(bytes.size()), decoded.data(), static_cast<int>(kDecodeBufferFloats) / channels, 0);
        if (frames < 0)
            return decode_failure(fmt::format("opus decode: {}", opus_failure("opus_decode_float", frames)));
        if (channels == 2) {
            for (int frame = 0; frame < frames; ++frame)
                samples.push_back((decoded[2 * frame] + decoded[2 * frame + 1]) * 0.5f);
        } else {
            samples.insert(samples.end(), decoded.begin(), decoded.begin() + frames);
        }
        last_granule = (*packet)->page_granule;
    }
    if (samples.empty())
        return decode_failure("opus stream had no audio");

    // Granules count 48 kHz samples: the pre-skip and the final granule cut the encoder's
    // delay from the front and the padding of the last frames from the end.
    std::size_t const skip = header.pre_skip / 3;
    std::size_t end = samples.size();
    if (last_granule >= 0)
        end = std::min(end, static_cast<std::size_t>(last_granule / 3));
    if (end <= skip) {
        samples.clear();
        return {};
    }
    samples.resize(end);
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(skip));
    return {};
}

bool is_wav_file(std::span<std::uint8_t const> bytes)
{
    return bytes.size() > 11 && starts_with(bytes, "RIFF") && starts_with(bytes, "WAVE", 8);
}

struct WavFormat {
    std::uint16_t format_tag { 0 };
    std::uint16_t channels { 0 };
    std::uint32_t sample_rate { 0 };
    std::uint16_t bits { 0 };
    std::uint64_t data_bytes { 0 };

    [[nodiscard]] std::size_t sample_bytes() const { return bits / 8u; }
    [[nodiscard]] std::size_t frame_bytes() const { return sample_bytes() * channels; }
};

constexpr std::uint16_t kWavPcm = 1;
constexpr std::uint16_t kWavFloat = 3;
constexpr std::uint16_t kWavExtensible = 0xFFFE;
// What audio files really use: from telephone rates to studio ones, and at most the 32 channels
// of large surround and ambisonic layouts. A header beyond these is damaged or forged, and a tiny
// rate would stretch a small file into hours of resampled track.
constexpr std::uint32_t kMinWavRate = 8'000;
constexpr std::uint32_t kMaxWavRate = 384'000;
constexpr std::uint16_t kMaxWavChannels = 32;
// Frames converted at a time, so that a long file never sits in memory as one float array beside
// its track.
constexpr std::size_t kWavBlockFrames = 16'384;
constexpr std::size_t kRiffHeaderBytes = 12;
constexpr std::size_t kWavChunkHeaderBytes = 8;
// The longest format block read: WAVE_FORMAT_EXTENSIBLE's; anything after it is skipped.
constexpr std::size_t kWavFormatBytes = 40;
constexpr std::size_t kSkipPieceBytes = 65'536;

Result<void> skip(ByteStream& stream, std::uint64_t count)
{
    std::vector<std::uint8_t> scratch(std::min<std::uint64_t>(count, kSkipPieceBytes));
    for (; count > 0; count -= scratch.size()) {
        scratch.resize(std::min<std::uint64_t>(count, kSkipPieceBytes));
        TRY(stream.read(scratch));
    }
    return {};
}

Result<void> check_format(WavFormat const& wav)
{
    if (wav.channels == 0 || wav.sample_rate == 0)
        return decode_failure("wav missing fmt");
    if (!(wav.format_tag == kWavPcm && wav.bits == 16) && !(wav.format_tag == kWavFloat && wav.bits == 32))
        return decode_failure(fmt::format("unsupported wav format={} bits={}", wav.format_tag, wav.bits));
    if (wav.sample_rate < kMinWavRate || wav.sample_rate > kMaxWavRate)
        return decode_failure(fmt::format("wav sample rate {} out of range", wav.sample_rate));
    if (wav.channels > kMaxWavChannels)
        return decode_failure(fmt::format("wav channel count {} out of range", wav.channels));
    return {};
}

// Reads a RIFF/WAVE stream from the end of its RIFF header, which the caller has read, up to the
// first byte of its samples; `length` is the whole stream's. The format block must come before
// the samples, as every writer puts it.
Result<WavFormat> read_wav_chunks(ByteStream& stream, std::uint64_t length)
{
    if (length < kWavHeaderBytes)
        return decode_failure("wav too small");
    WavFormat wav;
    bool have_format = false;
    while (stream.remaining() >= kWavChunkHeaderBytes) {
        std::array<std::uint8_t, kWavChunkHeaderBytes> head {};
        TRY(stream.read(head));
        std::uint32_t const size = read_u32(head, 4);
        if (size > stream.remaining())
            return decode_failure("wav chunk truncated");
        if (starts_with(head, "data")) {
            if (!have_format)
                return decode_failure("wav missing fmt");
            TRY(check_format(wav));
            wav.data_bytes = size;
            return wav;
        }
        std::uint64_t unread = size;
        if (starts_with(head, "fmt ")) {
            if (size < 16)
                return decode_failure("wav fmt too small");
            std::array<std::uint8_t, kWavFormatBytes> body {};
            auto const taken = std::span(body).first(std::min<std::size_t>(size, kWavFormatBytes));
            TRY(stream.read(taken));
            unread -= taken.size();
            wav.format_tag = read_u16(body, 0);
            wav.channels = read_u16(body, 2);
            wav.sample_rate = read_u32(body, 4);
            wav.bits = read_u16(body, 14);
            if (size >= 40 && wav.format_tag == kWavExtensible)
                wav.format_tag = read_u16(body, 24);
            have_format = true;
        }
        TRY(skip(stream, std::min<std::uint64_t>(unread + (size % 2), stream.remaining())));
    }
    return decode_failure("wav missing data");
}

Result<WavFormat> read_wav_header(ByteStream& stream)
{
    auto const length = stream.remaining();
    TRY(skip(stream, std::min<std::uint64_t>(length, kRiffHeaderBytes)));
    return read_wav_chunks(stream, length);
}

// A RIFF/WAVE stream's samples as 16 kHz mono, converted a block at a time. The end is reported
// only once the whole stream has been read, so that a sealed one has been checked by then.
class WavSamples {
public:
    static Result<WavSamples> open(ByteStream& stream)
    {
        auto const format = TRY(read_wav_header(stream));
        return WavSamples(stream, format);
    }

    // Replaces `samples` with the next converted samples; empty once the stream is over.
    Result<void> next(std::vector<float>& samples)
    {
        samples.clear();
        while (samples.empty() && m_frames_left > 0) {
            std::size_t const frames = static_cast<std::size_t>(std::min<std::uint64_t>(kWavBlockFrames, m_frames_left));
            m_frames_left -= frames;
            m_bytes.resize(frames * m_format.frame_bytes());
            TRY(m_stream.read(m_bytes));
            m_block.resize(m_bytes.size() / m_format.sample_bytes());
            if (m_format.format_tag == kWavPcm) {
                for (std::size_t i = 0; i < m_block.size(); ++i)
                    m_block[i] = sample_from_i16(static_cast<std::int16_t>(read_u16(m_bytes, 2 * i)));
            } else {
                std::memcpy(m_block.data(), m_bytes.data(), m_bytes.size());
            }
            samples = downmix_and_resample(m_converter, m_block);
        }
        if (samples.empty() && !m_flushed) {
            m_flushed = true;
            TRY(skip(m_stream, m_stream.remaining()));
            samples = flush_resampler(m_converter);
        }
        return {};
    }

private:
    WavSamples(ByteStream& stream, WavFormat const& format)
        : m_stream(stream)
        , m_format(format)
        , m_converter(new_resampler(format.sample_rate, format.channels))
        , m_frames_left(format.data_bytes / format.frame_bytes())
    {
    }

    ByteStream& m_stream;
    WavFormat m_format;
    ResampleState m_converter;
    std::uint64_t m_frames_left;
    bool m_flushed { false };
    std::vector<std::uint8_t> m_bytes;
    std::vector<float> m_block;
};

Result<void> decode_wav(std::span<std::uint8_t const> file, std::vector<float>& samples)
{
    SpanStream stream(file);
    auto wav = TRY(WavSamples::open(stream));
    samples.clear();
    std::vector<float> block;
    do {
        TRY(wav.next(block));
        samples.insert(samples.end(), block.begin(), block.end());
    } while (!block.empty());
    if (samples.empty())
        return decode_failure("wav produced no samples");
    return {};
}

// One channel's chunks in sequence order, each read and decoded only when the mix has taken
// every sample of the one before; a streamed chunk is decoded a block at a time.
class ChannelStream {
public:
    ChannelStream(std::vector<PlaybackChunk>& chunks, auto&& belongs)
    {
        for (auto& chunk : chunks) {
            if (belongs(chunk.channel))
                m_chunks.push_back(&chunk);
        }
        std::ranges::stable_sort(m_chunks, {}, &PlaybackChunk::sequence);
    }

    // Copies the channel's next samples into `out`; fewer than it holds only at the channel's end.
    Result<std::size_t> take(std::span<float> out)
    {
        std::size_t taken = 0;
        while (taken < out.size() && (m_offset < m_segment.size() || TRY(decode_next()))) {
            std::size_t const count = std::min(out.size() - taken, m_segment.size() - m_offset);
            std::copy_n(m_segment.begin() + static_cast<std::ptrdiff_t>(m_offset), count, out.begin() + static_cast<std::ptrdiff_t>(taken));
            m_offset += count;
            taken += count;
        }
        return taken;
    }

    // How many of the chunks taken so far could be read.
    [[nodiscard]] std::size_t chunks_read() const { return m_chunks_read; }

private:
    // Moves on to the next samples: the streamed chunk's next block, else the next chunk that
    // yields samples; false when none is left.
    Result<bool> decode_next()
    {
        m_offset = 0;
        m_segment.clear();
        if (m_streamed) {
            TRY(m_streamed->next(m_segment));
            if (!m_segment.empty())
                return true;
            m_streamed.reset();
            m_stream.reset();
        }
        while (m_next < m_chunks.size()) {
            auto& chunk = *m_chunks[m_next++];
            auto decoded = chunk.stream ? open_streamed(chunk) : decode_whole(chunk);
            if (!decoded) {
                m_segment.clear();
                log::warn(kLogTarget, "playback_chunk_undecodable channel={} sequence={} detail={}", chunk.channel, chunk.sequence,
                    decoded.error().text());
                continue;
            }
            if (!*decoded)
                continue;
            if (m_segment.empty()) {
                log::warn(kLogTarget, "playback_chunk_empty channel={} sequence={}", chunk.channel, chunk.sequence);
                continue;
            }
            return true;
        }
        return false;
    }

    // Whether the chunk could be read; its samples are then in the segment.
    Result<bool> decode_whole(PlaybackChunk& chunk)
    {
        auto const plaintext = std::exchange(chunk.read, nullptr)();
        if (!plaintext)
            return false;
        ++m_chunks_read;
        TRY(decode_chunk(*plaintext, m_segment));
        return true;
    }

    // Whether the chunk could be opened; its first block is then in the segment. A failure this
    // early leaves the chunk out like any undecodable chunk, since none of its samples was used.
    Result<bool> open_streamed(PlaybackChunk& chunk)
    {
        m_stream = std::exchange(chunk.stream, nullptr)();
        if (!m_stream)
            return false;
        ++m_chunks_read;
        auto started = [&]() -> Result<void> {
            m_streamed.emplace(TRY(WavSamples::open(*m_stream)));
            return m_streamed->next(m_segment);
        }();
        if (!started) {
            m_streamed.reset();
            m_stream.reset();
            return std::unexpected(std::move(started).error());
        }
        return true;
    }

    std::vector<PlaybackChunk*> m_chunks;
    std::size_t m_next { 0 };
    std::unique_ptr<ByteStream> m_stream;
    std::optional<WavSamples> m_streamed;
    std::vector<float> m_segment;
    std::size_t m_offset { 0 };
    std::size_t m_chunks_read { 0 };
};

using WavHeader = std::array<std::uint8_t, kWavHeaderBytes>;

WavHeader wav_header(std::uint64_t sample_count)
{
    std::uint32_t const data_bytes = static_cast<std::uint32_t>(sample_count * 2);
    WavHeader header {};
    auto put = [&header](std::size_t offset, std::uint32_t value, std::size_t width) { put_le(header, offset, value, width); };
    std::memcpy(header.data(), "RIFF", 4);
    put(4, 36 + data_bytes, 4);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, kSampleRate, 4);
    put(28, kSampleRate * 2, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    std::memcpy(header.data() + 36, "data", 4);
    put(40, data_bytes, 4);
    return header;
}

// Little-endian 16-bit PCM of the samples into `out`, two bytes each.
void put_pcm16(std::span<float const> samples, std::span<std::uint8_t> out)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float const x = std::isnan(samples[i]) ? 0.0f : std::clamp(samples[i], -1.0f, 1.0f);
        float const scaled = std::clamp(x < 0.0f ? x * 32768.0f : x * 32767.0f, -32768.0f, 32767.0f);
        put_le(out, 2 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(scaled)), 2);
    }
}

// A WAV file written as its samples come: a header for no samples first, the samples a block at
// a time, and the real header over the first one when the length is known.
class WavWriter {
public:
    explicit WavWriter(platform::WritableFile& file)
        : m_file(file)
    {
    }

    std::error_code begin() { return m_file.write_all(wav_header(0)); }

    std::error_code append(std::span<float const> samples)
    {
        m_block.resize(2 * samples.size());
        put_pcm16(samples, m_block);
        m_sample_count += samples.size();
        return m_file.write_all(m_block);
    }

    std::error_code finish() { return m_file.write_at(0, wav_header(m_sample_count)); }

    [[nodiscard]] std::uint64_t sample_count() const { return m_sample_count; }

private:
    platform::WritableFile& m_file;
    std::vector<std::uint8_t> m_block;
    std::uint64_t m_sample_count { 0 };
};

}

Result<void> decode_chunk(std::span<std::uint8_t const> plaintext, std::vector<float>& samples)
{
    samples.clear();
    if (starts_with(plaintext, "OggS"))
        return decode_ogg_opus(plaintext, samples);
    if (is_wav_file(plaintext))
        return decode_wav(plaintext, samples);
    return decode_failure("unsupported playback format");
}

Result<void> check_wav_header(ByteStream& stream)
{
    auto const length = stream.remaining();
    std::array<std::uint8_t, kRiffHeaderBytes> riff {};
    if (length < riff.size())
        return {};
    TRY(stream.read(riff));
    if (!is_wav_file(riff))
        return {};
    if (auto const wav = read_wav_chunks(stream, length); !wav)
        return fail(wav.error());
    return {};
}

double AssembledWav::duration_seconds() const
{
    return static_cast<double>(sample_count) / kSampleRate;
}

std::uint64_t AssembledWav::file_size() const
{
    return wav_file_size(sample_count);
}

std::uint64_t wav_file_size(std::uint64_t sample_count)
{
    return kWavHeaderBytes + 2 * sample_count;
}

std::vector<std::uint8_t> encode_wav(std::span<float const> samples)
{
    std::vector<std::uint8_t> wav(wav_file_size(samples.size()));
    auto const header = wav_header(samples.size());
    std::ranges::copy(header, wav.begin());
    put_pcm16(samples, std::span(wav).subspan(kWavHeaderBytes));
    return wav;
}

Result<AssembledWav> write_meeting_wav(std::vector<PlaybackChunk> chunks, platform::WritableFile& file)
{
    if (chunks.empty())
        return fail(AppError::not_found());
    ChannelStream microphone(chunks, [](std::string_view channel) { return channel == "microphone"; });
    ChannelStream system(chunks, [](std::string_view channel) { return channel == "system"; });
    WavWriter writer(file);
    auto const written = [](std::error_code error) -> Result<void> {
        if (error)
            return fail(storage_error_from_io(error));
        return {};
    };
    TRY(written(writer.begin()));

    // Sample i of the mix is the microphone's sample i plus the system's, a missing one counting
    // as silence; the WAV's conversion clamps the sum.
    std::vector<float> mix(kWavWriteBlockSamples);
    std::vector<float> system_block(kWavWriteBlockSamples);
    for (;;) {
        std::size_t const from_microphone = TRY(microphone.take(mix));
        std::fill(mix.begin() + static_cast<std::ptrdiff_t>(from_microphone), mix.end(), 0.0f);
        std::size_t const from_system = TRY(system.take(system_block));
        std::transform(system_block.begin(), system_block.begin() + static_cast<std::ptrdiff_t>(from_system), mix.begin(), mix.begin(),
            std::plus<float> {});
        std::size_t const length = std::max(from_microphone, from_system);
        if (length == 0)
            break;
        TRY(written(writer.append(std::span(mix).first(length))));
    }
    // Chunks of other channel texts are heard only when neither track has any sound.
    std::size_t chunks_read = microphone.chunks_read() + system.chunks_read();
    if (writer.sample_count() == 0) {
        ChannelStream other(chunks, [](std::string_view channel) { return channel != "microphone" && channel != "system"; });
        for (std::size_t length; (length = TRY(other.take(mix))) > 0;)
            TRY(written(writer.append(std::span(mix).first(length))));
        chunks_read += other.chunks_read();
    }
    if (writer.sample_count() == 0)
        return fail(chunks_read == 0 ? AppError::not_found() : AppError::encoder("no decodable chunks"));
    TRY(written(writer.finish()));
    return AssembledWav { writer.sample_count() };
}

}
