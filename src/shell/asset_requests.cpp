/*
 * Answers a page's request for a file inside one folder, whole or in part. answer_asset_request
 * decodes the URL path, has find_in_scope check it against the folder, and lets answer_range turn
 * the Range header into a status, an offset and a length. The response names the file and the span
 * to send; the content is not read here. Paths that are malformed or out of scope end in 403,
 * files that cannot be found in 404, and ranges that cannot be met in 416.
 */
#include "shell/asset_requests.h"

#include <charconv>

#include <fmt/format.h>

#include "log/log.h"

namespace mervalo::shell {
namespace {

struct Range {
    std::uint64_t first;
    std::uint64_t last; // inclusive
};

// Becomes 200, 206 or 416 in answer_range. The Range returned beside it has a meaning only for
// Partial.
enum class RangeOutcome { Whole, Partial, Unsatisfiable };

std::optional<std::uint64_t> parse_number(std::string_view text)
{
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number: "12x" fails because parsing stops before the end, and a
    // value beyond 64 bits fails with an error.
    if (text.empty() || error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "bytes=first-last", "bytes=first-" or "bytes=-suffix"; only the first of several ranges is
// served. A header that does not parse is ignored, as HTTP asks, and the whole file is sent.
std::pair<RangeOutcome, Range> parse_range(std::string_view header, std::uint64_t size)
{
    constexpr std::string_view kUnit = "bytes=";
    if (!header.starts_with(kUnit))
        return { RangeOutcome::Whole, {} };
    auto spec = header.substr(kUnit.size());
    spec = spec.substr(0, spec.find(','));
    auto const dash = spec.find('-');
    if (dash == std::string_view::npos)
        return { RangeOutcome::Whole, {} };
    auto const first_text = spec.substr(0, dash);
    auto const last_text = spec.substr(dash + 1);

    if (first_text.empty()) {
        auto const suffix = parse_number(last_text);
        if (!suffix)
            return { RangeOutcome::Whole, {} };
        if (*suffix == 0 || size == 0)
            return { RangeOutcome::Unsatisfiable, {} };
        // For a file of 1000 bytes, "bytes=-200" gives 800 to 999. A suffix of 5000 is cut to the
        // file's size and gives 0 to 999.
        return { RangeOutcome::Partial, { size - std::min(*suffix, size), size - 1 } };
    }
    auto const first = parse_number(first_text);
    // An open end means the last byte. For an empty file size - 1 would wrap round, so 0 is used,
    // and the check against size below then refuses the range.
    auto const last = last_text.empty() ? std::optional(size == 0 ? 0 : size - 1) : parse_number(last_text);
    if (!first || !last)
        return { RangeOutcome::Whole, {} };
    if (*first >= size)
        return { RangeOutcome::Unsatisfiable, {} };
    if (*last < *first)
        return { RangeOutcome::Whole, {} };
    // With 1000 bytes, "bytes=900-5000" becomes 900 to 999.
    return { RangeOutcome::Partial, { *first, std::min(*last, size - 1) } };
}

bool is_within(std::filesystem::path const& path, std::filesystem::path const& folder)
{
    // Compares text only, so both paths must be normalised already. Under "/data", "/data/a.wav"
    // gives "a.wav" and passes, while "/data2/a.wav" gives "../data2/a.wav" and fails. The folder
    // itself gives "." and is not counted as within.
    auto const relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

AssetResponse refuse(std::string_view path)
{
    log::error(log::kShellTarget, "asset protocol not configured to allow the path: {}", path);
    return { 403, "text/plain", {} };
}

}

std::string_view media_type_for(std::filesystem::path const& file)
{
    auto const extension = file.extension().string();
    if (extension == ".wav")
        return "audio/wav";
    if (extension == ".ogg" || extension == ".opus")
        return "audio/ogg";
    if (extension == ".mp3")
        return "audio/mpeg";
    if (extension == ".m4a")
        return "audio/mp4";
    if (extension == ".webm")
        return "audio/webm";
    return "application/octet-stream";
}

std::optional<std::string> percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        // Two characters must follow the percent sign; a text that ends in "%4" is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        auto const [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // Both characters must be hex digits: "%20" gives a space, while "%4g" stops after one
        // digit and fails. "%00" is refused, so no escape can put a zero byte into the path.
        if (error != std::errc {} || end != text.data() + i + 3 || value == 0)
            return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

ScopedFile find_in_scope(std::filesystem::path const& scope, std::filesystem::path const& requested)
{
    auto const path = requested.lexically_normal();
    auto const folder = scope.lexically_normal();
    // This check on the text alone comes first, so a path outside the folder gets 403 whether or
    // not the file exists.
    if (!is_within(path, folder))
        return { 403, {} };
    std::error_code error;
    auto const real_file = std::filesystem::canonical(path, error);
    if (error)
        return { 404, {} };
    // A link inside the folder must not lead the page out of it.
    auto const real_folder = std::filesystem::canonical(folder, error);
    // Both sides are resolved, so a scope folder that is itself reached through a link still
    // matches its own files.
    if (error || !is_within(real_file, real_folder))
        return { 403, {} };
    if (!std::filesystem::is_regular_file(real_file, error))
        return { 404, {} };
    auto const size = std::filesystem::file_size(real_file, error);
    if (error)
        return { 404, {} };
    return { 200, real_file, size };
}

RangeAnswer answer_range(std::optional<std::string_view> range_header, std::uint64_t size, std::uint64_t max_length)
{
    if (!range_header)
        return { 200, 0, size };
    auto const [outcome, range] = parse_range(*range_header, size);
    if (outcome == RangeOutcome::Unsatisfiable)
        return { 416, 0, 0, fmt::format("bytes */{}", size) };
    if (outcome == RangeOutcome::Whole)
        return { 200, 0, size };
    // Only a partial answer is cut to max_length, which must be at least 1. With a limit of 1000,
    // a request for 0 to 4999 is answered with 0 to 999, and Content-Range tells the client what
    // it got.
    auto const last = std::min(range.last, range.first + max_length - 1);
    return { 206, range.first, last - range.first + 1, fmt::format("bytes {}-{}/{}", range.first, last, size) };
}

AssetResponse answer_asset_request(std::filesystem::path const& scope, std::string_view url_path,
    std::optional<std::string_view> range_header)
{
    auto const decoded = percent_decode(url_path.starts_with('/') ? url_path.substr(1) : url_path);
    // One leading slash belongs to the URL and is gone by now; what is left must decode to an
    // absolute path. "/%2Fdata%2Fa.wav" gives "/data/a.wav", while "/data/a.wav" gives
    // "data/a.wav" and is refused.
    if (!decoded || decoded->empty() || (*decoded)[0] != '/' || decoded->find('\0') != std::string::npos) {
        log::error(log::kShellTarget, "asset protocol path is not valid: {}", url_path);
        return { 403, "text/plain", {} };
    }
    std::filesystem::path const requested(*decoded);
    auto const found = find_in_scope(scope, requested);
    if (found.status == 403)
        return refuse(requested.lexically_normal().string());
    if (found.status != 200)
        return { found.status, "text/plain", {} };

    auto const range = answer_range(range_header, found.size, kMaxRangeBytes);
    if (range.status == 416)
        return { 416, "text/plain", { { "Content-Range", *range.content_range } } };
    AssetResponse response { range.status, std::string(media_type_for(found.file)), { { "Accept-Ranges", "bytes" } }, found.file,
        range.offset, range.length };
    if (range.content_range)
        response.headers.emplace_back("Content-Range", *range.content_range);
    return response;
}

}
