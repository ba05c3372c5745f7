/*
 * Takes Ogg streams apart for the encoder tests and can change the last granule position of one.
 * read_ogg_pages walks from header to header and rebuilds the packets from the lacing values, and
 * count_audio_packets works on its result. rewrite_last_page_granule edits the bytes in place and
 * then has to renew the page checksum.
 */
#include "ogg_pages.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace mervalo::test {

namespace {

// The lowest byte comes first: 0x34, 0x12 reads as 0x1234. The width must be at most 8.
std::uint64_t read_le(std::span<std::uint8_t const> bytes, std::size_t offset, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= std::uint64_t { bytes[offset + i] } << (8 * i);
    return value;
}

// The Ogg page checksum: CRC-32 with polynomial 0x04c11db7, no reflection, initial value 0.
std::uint32_t page_checksum(std::span<std::uint8_t const> page)
{
    std::uint32_t crc = 0;
    for (std::uint8_t byte : page) {
        // Each byte enters at the top of the register, because this form of the CRC works from the
        // highest bit down.
        crc ^= std::uint32_t { byte } << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

}

std::vector<OggPageView> read_ogg_pages(std::span<std::uint8_t const> stream)
{
    std::vector<OggPageView> pages;
    // Lives outside the page loop because a packet may begin on one page and end on a later one.
    std::vector<std::uint8_t> partial;
    std::size_t offset = 0;
    while (offset < stream.size()) {
        EXPECT_GE(stream.size() - offset, 27u);
        if (stream.size() - offset < 27 || std::memcmp(stream.data() + offset, "OggS", 4) != 0) {
            ADD_FAILURE() << "no page at offset " << offset;
            return pages;
        }
        OggPageView page;
        page.flags = stream[offset + 5];
        page.granule = static_cast<std::int64_t>(read_le(stream, offset + 6, 8));
        page.serial = static_cast<std::uint32_t>(read_le(stream, offset + 14, 4));
        page.sequence = static_cast<std::uint32_t>(read_le(stream, offset + 18, 4));
        std::size_t const segments = stream[offset + 26];
        page.lacing.assign(stream.begin() + static_cast<std::ptrdiff_t>(offset + 27),
            stream.begin() + static_cast<std::ptrdiff_t>(offset + 27 + segments));
        std::size_t body = offset + 27 + segments;
        for (std::uint8_t value : page.lacing) {
            partial.insert(partial.end(), stream.begin() + static_cast<std::ptrdiff_t>(body),
                stream.begin() + static_cast<std::ptrdiff_t>(body + value));
            body += value;
            // A value of 255 means that the packet goes on. 300 bytes are laced as 255, 45, and
            // 510 bytes as 255, 255, 0. The exchange also empties the buffer for the next packet.
            if (value < 255)
                page.packets_ending_here.push_back(std::exchange(partial, {}));
        }
        offset = body;
        pages.push_back(std::move(page));
    }
    return pages;
}

void rewrite_last_page_granule(std::vector<std::uint8_t>& stream, std::int64_t granule)
{
    std::size_t start = 0;
    // Steps over whole pages, 27 header bytes plus the lacing table plus the body, so start ends
    // on the last page.
    for (std::size_t offset = 0; offset + 27 <= stream.size();) {
        start = offset;
        std::size_t body = offset + 27 + stream[offset + 26];
        for (std::size_t i = 0; i < stream[offset + 26]; ++i)
            body += stream[offset + 27 + i];
        offset = body;
    }
    for (std::size_t i = 0; i < 8; ++i)
        stream[start + 6 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(granule) >> (8 * i));
    // Ogg computes the checksum with its own four bytes set to zero, so they are cleared before
    // the sum is taken.
    std::fill_n(stream.begin() + static_cast<std::ptrdiff_t>(start + 22), 4, 0);
    std::uint32_t const crc = page_checksum(std::span(stream).subspan(start));
    for (std::size_t i = 0; i < 4; ++i)
        stream[start + 22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

std::size_t count_audio_packets(std::vector<OggPageView> const& pages)
{
    std::size_t packets = 0;
    for (auto const& page : pages)
        packets += page.packets_ending_here.size();
    // A stream with fewer than two packets gives 0, where the unsigned subtraction would wrap
    // round.
    return packets >= 2 ? packets - 2 : 0;
}

}
