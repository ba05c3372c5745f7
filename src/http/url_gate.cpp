/*
 * Decides whether a URL may be requested, going by curl's parse of it. judge_url parses the text,
 * lowers the scheme and host, then applies the scheme rule and the HostAllowlist;
 * check_url_allowed turns its refusal into an AppError. HostAllowlist::parse lowers its entries
 * and allows compares bytes, so the host given to it must be lower case too.
 */
#include "http/url_gate.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include <curl/curl.h>

#include "app_info.h"
#include "util/c_deleter.h"
#include "http/text.h"

namespace mervalo::http {

namespace {

using CurlUrl = std::unique_ptr<CURLU, CDeleter<curl_url_cleanup>>;

constexpr std::array<std::string_view, 4> kLoopbackHosts = { "127.0.0.1", "localhost", "[::1]", "::1" };

// One part of a parsed URL; none when the URL lacks it.
std::optional<std::string> url_part(CURLU* url, CURLUPart part)
{
    char* value = nullptr;
    // With no flags set, a port that the URL leaves out is reported as missing and not filled in
    // from the scheme. A returned string is curl's allocation, hence the copy and curl_free.
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK)
        return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

}

HostAllowlist HostAllowlist::parse(std::string_view entries)
{
    HostAllowlist list;
    while (!entries.empty()) {
        // For "a.com, .B.org," the first pass stores "a.com" as exact and the second ".b.org" as a
        // suffix; the last comma leaves nothing, which ends the loop.
        std::size_t const comma = entries.find(',');
        std::string entry = ascii_lower(trim_whitespace(entries.substr(0, comma)));
        entries = comma == std::string_view::npos ? std::string_view {} : entries.substr(comma + 1);
        if (entry.empty())
            continue;
        (entry.starts_with('.') ? list.m_suffixes : list.m_exact).push_back(std::move(entry));
    }
    return list;
}

// Parsed on the first call and kept until the process ends, so the reference may be held.
HostAllowlist const& HostAllowlist::built_in()
{
    static HostAllowlist const list = parse(kHttpAllowedHosts);
    return list;
}

HostAllowlist const& HostAllowlist::any_host()
{
    static HostAllowlist const list = [] {
        HostAllowlist every;
        every.m_any = true;
        return every;
    }();
    return list;
}

// Suffixes keep their leading dot, so ".b.org" matches "x.b.org" but not "xb.org".
bool HostAllowlist::allows(std::string_view host) const
{
    return m_any || std::ranges::find(m_exact, host) != m_exact.end()
        || std::ranges::any_of(m_suffixes, [host](std::string const& suffix) { return host.ends_with(suffix); });
}

std::expected<AllowedUrl, std::string> judge_url(std::string_view text, HostAllowlist const& allowlist)
{
    CurlUrl const url(curl_url());
    if (!url)
        return std::unexpected("invalid url: out of memory");
    // A NUL would silently end the text that the parser sees.
    if (text.find('\0') != std::string_view::npos)
        return std::unexpected("invalid url: embedded NUL");
    // Unknown schemes parse, so that they are refused as schemes rather than as bad text.
    if (CURLUcode const parsed = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME))
        return std::unexpected(std::string("invalid url: ") + curl_url_strerror(parsed));

    std::optional<std::string> host = url_part(url.get(), CURLUPART_HOST);
    if (!host || host->empty())
        return std::unexpected("url missing host");
    // Scheme and host are lowered because every comparison below is byte for byte.
    AllowedUrl allowed {
        .text = url_part(url.get(), CURLUPART_URL).value_or(std::string(text)),
        .scheme = ascii_lower(url_part(url.get(), CURLUPART_SCHEME).value_or("")),
        .host = ascii_lower(*host),
        .port = url_part(url.get(), CURLUPART_PORT).value_or(""),
    };

    bool const loopback = std::ranges::find(kLoopbackHosts, allowed.host) != kLoopbackHosts.end();
    bool const scheme_allowed = allowed.scheme == "https" || (loopback && allowed.scheme == "http");
    if (!scheme_allowed)
        return std::unexpected("only https urls are allowed (http permitted for localhost only)");
    // Loopback hosts skip the list, so it need not name them.
    if (!loopback && !allowlist.allows(allowed.host))
        return std::unexpected("host not allowed: " + allowed.host);
    return allowed;
}

Result<AllowedUrl> check_url_allowed(std::string_view url, HostAllowlist const& allowlist)
{
    auto judged = judge_url(url, allowlist);
    if (!judged)
        return fail(AppError::internal(std::move(judged).error()));
    return std::move(judged).value();
}

}
