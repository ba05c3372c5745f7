#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mervalo::shell {

// A ranged answer never carries more than this many bytes; the media element asks for the rest.
inline constexpr std::uint64_t kMaxRangeBytes = 8 * 1024 * 1024;

struct AssetResponse {
    int status;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    // The file and the part of it that the body holds (status 200 or 206 only).
    std::filesystem::path file;
    std::uint64_t offset { 0 };
    std::uint64_t length { 0 };
};

// Answers a request of the asset scheme, whose URL path is "/" followed by the percent-encoded
// absolute path of a file. Only files inside `scope` (the playback folder, which holds nothing
// but assembled audio) are served: anything else is refused with 403, a missing file is 404,
// and a "Range" header is answered with 206 and its Content-Range.
[[nodiscard]] AssetResponse answer_asset_request(std::filesystem::path const& scope, std::string_view url_path,
    std::optional<std::string_view> range_header);

// A regular file found inside a folder: status 200 with its real path and size, else 403 for a
// path outside the folder (a link inside that leads out of it included) or 404 for a missing one.
struct ScopedFile {
    int status;
    std::filesystem::path file;
    std::uint64_t size { 0 };
};
[[nodiscard]] ScopedFile find_in_scope(std::filesystem::path const& scope, std::filesystem::path const& requested);

// How a file of `size` bytes answers a "Range" header: 200 for the whole file (no header, or one
// that does not parse, as HTTP asks), 206 for the first range asked, at most `max_length` bytes
// of it, with its Content-Range, and 416 with "bytes */size" for a range beyond the end.
struct RangeAnswer {
    int status;
    std::uint64_t offset { 0 };
    std::uint64_t length { 0 };
    std::optional<std::string> content_range;
};
[[nodiscard]] RangeAnswer answer_range(std::optional<std::string_view> range_header, std::uint64_t size,
    std::uint64_t max_length);

// The media type of an audio file, by its extension.
[[nodiscard]] std::string_view media_type_for(std::filesystem::path const&);

// Percent-decoding; none for a malformed escape or an encoded NUL.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view);

}
