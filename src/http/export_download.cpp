/*
 * Fetches an export with GET and returns its body, accepting only https addresses or plain http to
 * this computer. The first URL and each redirect target pass `is_safe_download_url` before they
 * reach `perform_transfer`. `download_export` follows redirects in its own loop, one transfer per
 * address, with a single deadline for all of them. Each result is judged in a fixed order: no
 * reply, redirect, status, size limit, then other read errors.
 */
#include "http/export_download.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "http/http_client.h"
#include "http/text.h"
#include "http/transfer.h"
#include "http/url_gate.h"

namespace mervalo::http {

namespace {

using Clock = std::chrono::steady_clock;

// What the lower-cased URL must begin with, and the host the parser must then find in it.
struct LocalPrefix {
    std::string_view prefix;
    std::string_view host;
};

constexpr std::array<LocalPrefix, 4> kLocalPrefixes = { {
    { "http://127.0.0.1:", "127.0.0.1" },
    { "http://127.0.0.1/", "127.0.0.1" },
    { "http://localhost:", "localhost" },
    { "http://localhost/", "localhost" },
} };

// The standard reason phrase of the status, as a status line would carry it.
std::string_view reason_phrase(std::uint16_t status)
{
    // A status that is not in the table, such as 299, gets the fallback text below.
    static constexpr std::array<std::pair<std::uint16_t, std::string_view>, 62> kPhrases = { {
        { 100, "Continue" }, { 101, "Switching Protocols" }, { 102, "Processing" }, { 103, "Early Hints" },
        { 200, "OK" }, { 201, "Created" }, { 202, "Accepted" }, { 203, "Non Authoritative Information" },
        { 204, "No Content" }, { 205, "Reset Content" }, { 206, "Partial Content" }, { 207, "Multi-Status" },
        { 208, "Already Reported" }, { 226, "IM Used" },
        { 300, "Multiple Choices" }, { 301, "Moved Permanently" }, { 302, "Found" }, { 303, "See Other" },
        { 304, "Not Modified" }, { 305, "Use Proxy" }, { 307, "Temporary Redirect" }, { 308, "Permanent Redirect" },
        { 400, "Bad Request" }, { 401, "Unauthorized" }, { 402, "Payment Required" }, { 403, "Forbidden" },
        { 404, "Not Found" }, { 405, "Method Not Allowed" }, { 406, "Not Acceptable" },
        { 407, "Proxy Authentication Required" }, { 408, "Request Timeout" }, { 409, "Conflict" }, { 410, "Gone" },
        { 411, "Length Required" }, { 412, "Precondition Failed" }, { 413, "Payload Too Large" },
        { 414, "URI Too Long" }, { 415, "Unsupported Media Type" }, { 416, "Range Not Satisfiable" },
        { 417, "Expectation Failed" }, { 418, "I'm a teapot" }, { 421, "Misdirected Request" },
        { 422, "Unprocessable Entity" }, { 423, "Locked" }, { 424, "Failed Dependency" }, { 425, "Too Early" },
        { 426, "Upgrade Required" }, { 428, "Precondition Required" }, { 429, "Too Many Requests" },
        { 431, "Request Header Fields Too Large" }, { 451, "Unavailable For Legal Reasons" },
        { 500, "Internal Server Error" }, { 501, "Not Implemented" }, { 502, "Bad Gateway" },
        { 503, "Service Unavailable" }, { 504, "Gateway Timeout" }, { 505, "HTTP Version Not Supported" },
        { 506, "Variant Also Negotiates" }, { 507, "Insufficient Storage" }, { 508, "Loop Detected" },
        { 510, "Not Extended" }, { 511, "Network Authentication Required" },
    } };
    for (auto const& [code, phrase] : kPhrases) {
        if (code == status)
            return phrase;
    }
    return "<unknown status code>";
}

}

bool is_safe_download_url(std::string_view url)
{
    std::string const lower = ascii_lower(url);
    if (lower.starts_with("https://"))
        return true;
    for (auto const& local : kLocalPrefixes) {
        if (!lower.starts_with(local.prefix))
            continue;
        // The prefix alone would let "http://localhost:@example.com/" through: the parser sees
        // "localhost:" as a user name there, and the host is the one after the '@'.
        auto const parsed = judge_url(url, HostAllowlist {});
        // No URL can match two of the prefixes, so this answer is final. A URL that the parser
        // refuses counts as unsafe.
        return parsed && parsed->scheme == "http" && parsed->host == local.host;
    }
    return false;
}

Result<std::string> download_export(std::string_view url, DownloadSettings const& settings)
{
    if (!is_safe_download_url(url))
        return fail(AppError::internal("unsafe download url"));
    TransferSettings const transfer {
        .total_limit = settings.total_limit,
        .max_response_bytes = settings.max_body_bytes,
        .trusted_ca_file = settings.trusted_ca_file,
    };
    HeaderList const no_headers;
    // Fixed once, before the loop: with a limit of 60 seconds, a first transfer that takes 20
    // leaves 40 for all that follow.
    auto const deadline = Clock::now() + settings.total_limit;
    std::string current(url);
    for (int redirects = 0;; ++redirects) {
        auto const time_left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto result = perform_transfer({ "GET", current, no_headers, std::monostate {}, time_left }, transfer);
        // A failure while reading the body comes after the status, so the status is judged first:
        // a 404 whose body broke off is still reported as "download status 404 Not Found".
        bool const replied = !result.failure || result.failure->stage == FailureStage::ReadingBody;
        if (!replied)
            return fail(AppError::storage(result.failure->description));
        // A redirect status without a target falls through to the status check and fails there,
        // for example as "download status 302 Found".
        if (is_redirect(result.status) && result.redirect_url) {
            if (!is_safe_download_url(*result.redirect_url))
                return fail(AppError::internal("unsafe download url"));
            // `redirects` counts those already followed. With a limit of 10, the eleventh request
            // may still be answered with a body, but another redirect there is a failure.
            if (redirects == kMaxRedirects)
                return fail(AppError::storage("too many redirects"));
            current = *std::move(result.redirect_url);
            continue;
        }
        if (result.status < 200 || result.status > 299)
            return fail(AppError::storage(fmt::format("download status {} {}", result.status, reason_phrase(result.status))));
        // Tested before the general failure, because going over the limit has its own Internal
        // error instead of the transfer's description.
        if (result.failure && result.failure->body_too_large)
            return fail(AppError::internal("export too large"));
        if (result.failure)
            return fail(AppError::storage(result.failure->description));
        return std::move(result.body);
    }
}

}
