#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mervalo::test {

// One Ogg page as it lies in the stream, read field by field from the bytes, so that the
// tests check the page layout without going through the library that wrote it.
struct OggPageView {
    std::uint8_t flags { 0 };
    std::int64_t granule { 0 };
    std::uint32_t serial { 0 };
    std::uint32_t sequence { 0 };
    std::vector<std::uint8_t> lacing;
    std::vector<std::vector<std::uint8_t>> packets_ending_here;

    bool begins_stream() const { return flags & 0x02; }
    bool ends_stream() const { return flags & 0x04; }
};

// Every page of the stream; fails the calling test on a malformed page.
std::vector<OggPageView> read_ogg_pages(std::span<std::uint8_t const> stream);

// Sets the granule position of the stream's last page and fixes that page's checksum.
void rewrite_last_page_granule(std::vector<std::uint8_t>& stream, std::int64_t granule);

// The audio packets of a stream: every packet after the two headers, in order.
std::size_t count_audio_packets(std::vector<OggPageView> const& pages);

}
