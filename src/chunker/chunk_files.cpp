/*
 * Builds the paths a recording's chunks are stored under and reads sequence numbers back out of
 * file names. The paths nest: a session folder holds a channel folder, which holds the chunks, and
 * each path builder starts from the one above it. The listings and the count accept a file only if
 * parse_chunk_sequence does, so that parser decides what is a chunk. Errors while listing are not
 * reported: a folder that cannot be read looks the same as an empty one.
 */
#include "chunker/chunk_files.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace mervalo::chunker {

namespace {

// The path builders below spell both extensions out as literals, so a change here must be made
// there too, or newly written files would no longer be recognised.
constexpr std::string_view kChunkExtension = ".opus";
constexpr std::string_view kTemporaryExtension = ".tmp";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    std::size_t const size = text.size();
    for (std::size_t i = 0; i < size;) {
        unsigned char const lead = bytes[i];
        std::size_t length = 0;
        // The smallest code point that needs this many bytes; a smaller result means an overlong
        // form.
        std::uint32_t minimum = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, code = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its absent bytes are read.
        // The subtraction cannot wrap, since i is below size here.
        if (size - i < length)
            return false;
        // Each continuation byte adds six bits: for 0xC3 0xA9 the lead leaves 0x03, and (0x03 <<
        // 6) | 0x29 gives 0xE9.
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // For example 0xC0 0x80 decodes to 0, below the 0x80 a two-byte form must reach, and is
        // refused.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Calls `found` with the sequence and path of each entry of the folder whose name is a chunk's,
// in the order the folder lists them; a folder that cannot be read has none.
template <typename Found>
void for_each_chunk_entry(std::filesystem::path const& folder, Found&& found)
{
    std::error_code error;
    // The non-throwing increment lets a failure midway end the walk quietly; entries found before
    // it have already been passed on.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        auto const& path = entry->path();
        if (auto const sequence = parse_chunk_sequence(path.filename().native()))
            found(*sequence, path);
    }
}

}

std::filesystem::path session_dir(std::filesystem::path const& data_dir, Uuid const& session_id)
{
    return data_dir / "recordings" / session_id.to_string();
}

std::filesystem::path channel_dir(std::filesystem::path const& data_dir, Uuid const& session_id, audio::CaptureChannel channel)
{
    return session_dir(data_dir, session_id) / audio::channel_name(channel);
}

std::filesystem::path chunk_path(std::filesystem::path const& data_dir, Uuid const& session_id,
    audio::CaptureChannel channel, std::uint32_t sequence)
{
    // The width pads but does not cut: 42 gives "000042.opus" and 1234567 gives "1234567.opus".
    return channel_dir(data_dir, session_id, channel) / fmt::format("{:06}.opus", sequence);
}

std::filesystem::path temporary_chunk_path(std::filesystem::path const& final_path)
{
    auto temporary = final_path;
    // Appends to the file name itself; the slash operator would add a folder level instead.
    temporary += ".tmp";
    return temporary;
}

std::optional<std::uint32_t> parse_chunk_sequence(std::string_view name)
{
    // The bare name ".opus" gets past this line and is refused below for its empty stem.
    if (name.size() <= 4 || !name.ends_with(kChunkExtension) || !is_valid_utf8(name))
        return std::nullopt;
    std::string_view digits = name.substr(0, name.size() - kChunkExtension.size());
    // std::from_chars does not accept a leading plus, so one is taken off first; "++42.opus" still
    // fails the digit test.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t sequence = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), sequence);
    // Leading zeros do no harm, "000042" gives 42, but a stem above 4294967295 does not fit the
    // type and gives none.
    if (error != std::errc {} || end != digits.data() + digits.size())
        return std::nullopt;
    return sequence;
}

std::vector<ChunkFile> list_chunk_files(std::filesystem::path const& data_dir, Uuid const& session_id, audio::CaptureChannel channel)
{
    std::vector<ChunkFile> files;
    for_each_chunk_entry(channel_dir(data_dir, session_id, channel), [&](std::uint32_t sequence, std::filesystem::path const& path) {
        files.push_back({ sequence, path });
    });
    // "000042.opus" and "+42.opus" share sequence 42, so the path breaks the tie and the result
    // does not depend on the folder's own order.
    std::ranges::sort(files, [](ChunkFile const& a, ChunkFile const& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.path < b.path;
    });
    return files;
}

std::vector<ChunkFile> list_temporary_chunk_files(std::filesystem::path const& data_dir, Uuid const& session_id,
    audio::CaptureChannel channel)
{
    std::vector<ChunkFile> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(channel_dir(data_dir, session_id, channel), error), end; !error && entry != end;
         entry.increment(error)) {
        // Kept in a variable because the view on the next line points into it.
        auto const file_name = entry->path().filename();
        std::string_view const name = file_name.native();
        if (!name.ends_with(kTemporaryExtension))
            continue;
        // Without ".tmp" the rest must be a complete chunk name, so "000042.opus.tmp" gives 42 and
        // "notes.tmp" is passed over.
        if (auto const sequence = parse_chunk_sequence(name.substr(0, name.size() - kTemporaryExtension.size())))
            files.push_back({ *sequence, entry->path() });
    }
    std::ranges::sort(files, [](ChunkFile const& a, ChunkFile const& b) { return a.sequence < b.sequence; });
    return files;
}

std::uint32_t count_chunk_files(std::filesystem::path const& data_dir, Uuid const& session_id)
{
    // Counted as they are read: the snapshots ask for this while a recording of thousands of
    // chunks runs, and a sorted list of them would be thrown away.
    std::uint32_t count = 0;
    // An imported "000000.wav" adds nothing to the count, since its name does not end in ".opus".
    for (auto channel : { audio::CaptureChannel::Microphone, audio::CaptureChannel::System })
        for_each_chunk_entry(channel_dir(data_dir, session_id, channel), [&](std::uint32_t, std::filesystem::path const&) { ++count; });
    return count;
}

std::uint64_t free_disk_bytes(std::filesystem::path const& path, platform::FileSystem& file_system)
{
    return file_system.free_bytes(path);
}

}
