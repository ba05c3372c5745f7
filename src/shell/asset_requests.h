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

// Percent-decoding; none for a malformed escape or an encoded NUL.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view);

}
