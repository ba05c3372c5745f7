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

struct WavData {
    std::uint16_t format_tag { 0 };
    std::uint16_t channels { 0 };
    std::uint32_t sample_rate { 0 };
    std::uint16_t bits { 0 };
    std::span<std::uint8_t const> data;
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

Result<WavData> parse_wav(std::span<std::uint8_t const> file)
{
    if (file.size() < kWavHeaderBytes)
        return decode_failure("wav too small");
    WavData wav;
    bool have_format = false;
    std::optional<std::span<std::uint8_t const>> data;
    for (std::size_t offset = 12; file.size() - offset >= 8;) {
        std::uint32_t const size = read_u32(file, offset + 4);
        std::size_t const start = offset + 8;
        if (size > file.size() - start)
            return decode_failure("wav chunk truncated");
        auto const body = file.subspan(start, size);
        if (starts_with(file, "fmt ", offset)) {
            if (size < 16)
                return decode_failure("wav fmt too small");
            wav.format_tag = read_u16(body, 0);
            wav.channels = read_u16(body, 2);
            wav.sample_rate = read_u32(body, 4);
            wav.bits = read_u16(body, 14);
            if (size >= 40 && wav.format_tag == kWavExtensible)
                wav.format_tag = read_u16(body, 24);
            have_format = true;
        } else if (starts_with(file, "data", offset)) {
            data = body;
        }
        std::size_t const padded = std::size_t { size } + (size % 2);
        if (padded >= file.size() - start)
            break;
        offset = start + padded;
    }
    if (!data)
        return decode_failure("wav missing data");
    if (!have_format || wav.channels == 0 || wav.sample_rate == 0)
        return decode_failure("wav missing fmt");
    if (!(wav.format_tag == kWavPcm && wav.bits == 16) && !(wav.format_tag == kWavFloat && wav.bits == 32))
        return decode_failure(fmt::format("unsupported wav format={} bits={}", wav.format_tag, wav.bits));
    if (wav.sample_rate < kMinWavRate || wav.sample_rate > kMaxWavRate)
        return decode_failure(fmt::format("wav sample rate {} out of range", wav.sample_rate));
    if (wav.channels > kMaxWavChannels)
        return decode_failure(fmt::format("wav channel count {} out of range", wav.channels));
    wav.data = *data;
    return wav;
}

Result<void> decode_wav(std::span<std::uint8_t const> file, std::vector<float>& samples)
{
    auto const wav = TRY(parse_wav(file));
    std::size_t const sample_bytes = wav.bits / 8u;
    std::size_t const frame_bytes = sample_bytes * wav.channels;
    std::size_t const frames = wav.data.size() / frame_bytes;
    auto converter = new_resampler(wav.sample_rate, wav.channels);
    samples.clear();
    // Bounded by the rates a header may claim: at most two samples for each frame.
    samples.reserve(static_cast<std::size_t>(static_cast<double>(frames) * kSampleRate / wav.sample_rate) + 2);
    std::vector<float> block;
    for (std::size_t first = 0; first < frames; first += kWavBlockFrames) {
        auto const bytes = wav.data.subspan(first * frame_bytes, std::min(kWavBlockFrames, frames - first) * frame_bytes);
        block.resize(bytes.size() / sample_bytes);
        if (wav.format_tag == kWavPcm) {
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = sample_from_i16(static_cast<std::int16_t>(read_u16(bytes, 2 * i)));
        } else {
            std::memcpy(block.data(), bytes.data(), bytes.size());
        }
        auto const converted = downmix_and_resample(converter, block);
        samples.insert(samples.end(), converted.begin(), converted.end());
    }
    auto const tail = flush_resampler(converter);
    samples.insert(samples.end(), tail.begin(), tail.end());
    if (samples.empty())
        return decode_failure("wav produced no samples");
    return {};
}

// One channel's chunks in sequence order, each read and decoded only when the mix has taken
// every sample of the one before.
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
    std::size_t take(std::span<float> out)
    {
        std::size_t taken = 0;
        while (taken < out.size() && (m_offset < m_segment.size() || decode_next())) {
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
    // Moves to the next chunk that yields samples; false when none is left.
    bool decode_next()
    {
        while (m_next < m_chunks.size()) {
            auto& chunk = *m_chunks[m_next++];
            auto const plaintext = std::exchange(chunk.read, nullptr)();
            if (!plaintext)
                continue;
            ++m_chunks_read;
            m_offset = 0;
            if (auto decoded = decode_chunk(*plaintext, m_segment); !decoded) {
                m_segment.clear();
                log::warn(kLogTarget, "playback_chunk_undecodable channel={} sequence={} detail={}", chunk.channel, chunk.sequence,
                    decoded.error().text());
                continue;
            }
            if (m_segment.empty()) {
                log::warn(kLogTarget, "playback_chunk_empty channel={} sequence={}", chunk.channel, chunk.sequence);
                continue;
            }
            return true;
        }
        return false;
    }

    std::vector<PlaybackChunk*> m_chunks;
    std::size_t m_next { 0 };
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

Result<void> check_wav_header(std::span<std::uint8_t const> file)
{
    if (!is_wav_file(file))
        return {};
    auto const wav = parse_wav(file);
    if (!wav)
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
        std::size_t const from_microphone = microphone.take(mix);
        std::fill(mix.begin() + static_cast<std::ptrdiff_t>(from_microphone), mix.end(), 0.0f);
        std::size_t const from_system = system.take(system_block);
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
        for (std::size_t length; (length = other.take(mix)) > 0;)
            TRY(written(writer.append(std::span(mix).first(length))));
        chunks_read += other.chunks_read();
    }
    if (writer.sample_count() == 0)
        return fail(chunks_read == 0 ? AppError::not_found() : AppError::encoder("no decodable chunks"));
    TRY(written(writer.finish()));
    return AssembledWav { writer.sample_count() };
}

}
