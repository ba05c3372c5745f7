/*
 * Picks the embedded file that answers a page's URL path and works out its content type. The
 * lookup settles on a table key first, and the type then follows from that key and the file's
 * bytes, not from the path asked for. A separate helper rewrites policy text so that it admits the
 * playback origin.
 */
#include "shell/page_requests.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "log/log.h"

namespace mervalo::shell {
namespace {

constexpr std::string_view kPage = "/index.html";

std::string_view extension_of(std::string_view path)
{
    auto const slash = path.rfind('/');
    auto const dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/v1.2/readme" has its dot at 3 and its
    // slash at 5, so it has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

std::string_view sniffed_picture_type(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("\xff\xd8\xff"))
        return "image/jpeg";
    // RIFF also wraps other formats, so the name at offset 8 decides; the size check keeps substr
    // within the bytes.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    return {};
}

}

std::string admit_media_origin(std::string text, std::string_view origin)
{
    constexpr std::string_view kDirective = "media-src ";
    if (auto const at = text.find(kDirective); at != std::string::npos)
        text.insert(at + kDirective.size(), fmt::format("{} ", origin));
    return text;
}

std::string_view content_type_for(std::string_view path, std::string_view bytes)
{
    if (auto const picture = sniffed_picture_type(bytes); !picture.empty())
        return picture;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes { {
        { "html", "text/html" },
        { "js", "text/javascript" },
        { "mjs", "text/javascript" },
        { "css", "text/css" },
        { "json", "application/json" },
        { "map", "application/json" },
        { "svg", "image/svg+xml" },
        { "ico", "image/x-icon" },
        { "woff2", "font/woff2" },
        { "woff", "font/woff" },
        { "ttf", "font/ttf" },
        { "wasm", "application/wasm" },
        { "txt", "text/plain" },
        { "webmanifest", "application/manifest+json" },
    } };
    auto const extension = extension_of(path);
    for (auto const& [known, type] : kTypes) {
        if (extension == known)
            return type;
    }
    return "application/octet-stream";
}

PageResponse answer_page_request(EmbeddedFiles const& files, std::string_view path)
{
    std::string const requested(path);
    // Dropping the slash avoids a doubled one: "/help/" gives "/help/index.html", and "/" gives
    // "/index.html".
    std::string const folder = requested.ends_with('/') ? requested.substr(0, requested.size() - 1) : requested;
    std::string key;
    for (auto const& candidate : { requested, requested + ".html", folder + std::string(kPage) }) {
        if (files.contains(candidate)) {
            key = candidate;
            break;
        }
    }
    if (key.empty()) {
        log::debug(log::kShellTarget, "Asset `{}` not found; fallback to index.html", path);
        key = kPage;
    }
    auto body = files.get(key);
    // The fallback key was not looked up before, so a table without that page ends here.
    if (!body)
        return { 404, key, "text/plain", "not found" };
    // The type is worked out before the key and the body are moved into the response.
    auto const type = std::string(content_type_for(key, *body));
    return { 200, std::move(key), type, std::move(*body) };
}

}
