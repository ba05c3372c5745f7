/*
 * Sends requests to URLs that pass the gate, in two ways: a text request that follows redirects,
 * and a PUT that streams a buffer file from disk. Both fix their deadline first, check URL and
 * headers, and give `perform_transfer` only the time left. For the text request, a `Hop` holds the
 * state of the next request and `follow_redirect` rewrites it between rounds. The PUT removes its
 * file only after a reply has come.
 */
#include "http/http_client.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include <sys/stat.h>

#include "util/c_deleter.h"
#include "http/header_rules.h"
#include "http/text.h"
#include "http/upload_buffer.h"
#include "log/log.h"
#include "log/redact.h"

namespace mervalo::http {

namespace {

using Clock = std::chrono::steady_clock;
using File = std::unique_ptr<std::FILE, CDeleter<std::fclose>>;

constexpr std::string_view kLogTarget = "mervalo_lib::http_client";
// Compared with the upper-cased method, so "get" is accepted as well.
constexpr std::array<std::string_view, 6> kMethods = { "GET", "PUT", "POST", "HEAD", "PATCH", "DELETE" };

std::chrono::milliseconds time_left(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// Scheme, host and port must all agree: going from http to https on the same host is already
// another origin.
bool same_origin(AllowedUrl const& a, AllowedUrl const& b)
{
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// The next request after a redirect: 303 turns everything but HEAD into a GET, and 301 and 302
// turn a POST into one, as browsers do; 307 and 308 repeat the request as it was.
struct Hop {
    AllowedUrl url;
    std::string method;
    std::optional<std::string> body;
    HeaderList headers;
};

void follow_redirect(Hop& hop, std::uint16_t status, AllowedUrl next)
{
    // A POST answered with 302 becomes a GET without a body, while a PUT answered with 302 is sent
    // again as it was. A DELETE answered with 303 becomes a GET.
    bool const to_get = (status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST");
    if (to_get) {
        hop.method = "GET";
        hop.body.reset();
        remove_header(hop.headers, "content-type");
        remove_header(hop.headers, "content-encoding");
    }
    // A credential meant for one server must not reach another that a redirect names.
    if (!same_origin(hop.url, next))
        remove_header(hop.headers, "authorization");
    // Replaced last, because the origin check above needs the old address. A removed
    // "authorization" does not return, even if a later redirect leads back to the first server.
    hop.url = std::move(next);
}

AppError request_failure(TransferFailure const& failure)
{
    // Checked first, so a time limit that runs out while the body is being read counts as
    // "transport_failure", not "network_unreachable".
    if (failure.stage == FailureStage::ReadingBody)
        return AppError::storage("transport_failure: http body read failed: " + failure.description);
    if (failure.stage == FailureStage::Connecting || failure.timed_out)
        return AppError::storage("network_unreachable: http_request failed: " + failure.description);
    return AppError::storage("transport_failure: http_request failed: " + failure.description);
}

std::string_view put_error_kind(TransferFailure const& failure)
{
    std::string const description = ascii_lower(failure.description);
    auto const mentions = [&](std::initializer_list<std::string_view> words) {
        return std::ranges::any_of(words, [&](std::string_view word) { return description.find(word) != std::string::npos; });
    };
    // The description is searched before stage and timeout are looked at, because name lookup and
    // TLS can fail during connecting too. A Connecting failure that mentions "certificate" is thus
    // "tls", not "connection_timeout".
    if (mentions({ "dns", "name resolution", "resolve" }))
        return "dns";
    if (mentions({ "tls", "certificate", "ssl" }))
        return "tls";
    if (failure.timed_out)
        return "request_timeout";
    return failure.stage == FailureStage::Connecting ? "connection_timeout" : "request_error";
}

// Moves the headers out of `result`, so call it last. The decoded body can differ in length from
// the received one, since a replacement character takes three bytes.
HttpResponseOut response_from(TransferResult& result)
{
    return { result.status, std::move(result.headers), decode_utf8_lossy(result.body) };
}

}

Result<HttpResponseOut> http_request(HttpRequestIn const& request, HttpClientOptions const& options)
{
    auto const deadline = Clock::now() + options.transfer.total_limit;
    Hop hop { .url = TRY(check_url_allowed(request.url, options.allowlist)), .method = ascii_upper(request.method) };
    if (std::ranges::find(kMethods, hop.method) == kMethods.end())
        return fail(AppError::internal("method not allowed"));
    // A body of exactly 2097152 bytes still passes; one byte more is refused.
    if (request.body && request.body->size() > kMaxRequestBodyBytes)
        return fail(AppError::internal("request body too large"));
    hop.headers = TRY(outgoing_headers(request.headers));
    // Methods that carry a body send an empty one rather than none.
    if (!request.body && hop.method != "GET" && hop.method != "HEAD")
        hop.body = std::string();
    else
        hop.body = request.body;

    for (int redirects = 0;; ++redirects) {
        // Built anew each round, because it is only a view into `hop.body`, which a redirect may
        // have cleared.
        RequestBody body;
        if (hop.body)
            body = std::string_view(*hop.body);
        TransferResult result = perform_transfer(
            { .method = hop.method, .url = hop.url.text, .headers = hop.headers, .body = body, .time_left = time_left(deadline) },
            options.transfer);
        // Unlike in the PUT below, a reply whose body could not be read is a failure here.
        if (result.failure)
            return fail(request_failure(*result.failure));

        // A redirect status without a target is returned to the caller as an ordinary response.
        if (is_redirect(result.status) && result.redirect_url) {
            if (redirects == kMaxRedirects)
                return fail(AppError::storage("transport_failure: http_request failed: too many redirects"));
            // Each target goes through the same allowlist as the first URL, so an allowed server
            // cannot send the request on to a host outside the list.
            auto next = judge_url(*result.redirect_url, options.allowlist);
            if (!next)
                return fail(AppError::storage("transport_failure: http_request failed: redirect refused: " + next.error()));
            follow_redirect(hop, result.status, std::move(next).value());
            continue;
        }

        HttpResponseOut response = response_from(result);
        // Logs the address the caller gave, redacted, not the one the redirects led to; the byte
        // count is that of the decoded body.
        log::info(kLogTarget, "http_request_done status={} url={} bytes={}", response.status, log::redact_url(request.url), response.body.size());
        return response;
    }
}

Result<HttpResponseOut> http_put_upload_buffer(std::filesystem::path const& data_dir, HttpPutBufferIn const& request, HttpClientOptions const& options)
{
    auto const deadline = Clock::now() + options.transfer.total_limit;
    AllowedUrl const url = TRY(check_url_allowed(request.url, options.allowlist));
    std::filesystem::path const path = TRY(upload_buffer_path(data_dir, request.buffer_id));
    HeaderList const headers = TRY(outgoing_headers(request.headers));

    File const file(std::fopen(path.c_str(), "rb"));
    struct stat info {};
    // The null test comes first so that `fileno` never gets a null file. errno then belongs to
    // whichever call failed.
    if (!file || fstat(fileno(file.get()), &info) != 0)
        return fail(storage_error_from_io(std::error_code(errno, std::generic_category())));
    auto const size = static_cast<std::uint64_t>(info.st_size);

    // The body holds a bare pointer to the open file, so `file` has to stay alive until the
    // transfer returns.
    TransferResult result = perform_transfer(
        { .method = "PUT", .url = url.text, .headers = headers, .body = FileBody { file.get(), size }, .time_left = time_left(deadline) },
        options.transfer);
    if (result.failure && result.failure->stage != FailureStage::ReadingBody) {
        std::string_view const kind = put_error_kind(*result.failure);
        // Only the short kind is logged and returned; the transfer's own description goes into
        // neither.
        log::warn(kLogTarget, "http_put_failed error_kind={}", kind);
        return fail(AppError::storage(fmt::format("http_put failed: {}", kind)));
    }
    // The reply came, so the bytes were delivered; an unreadable reply body does not change that.
    if (result.failure)
        result.body.clear();

    // The upload already has its answer, so a failed removal does not turn it into an error. The
    // file is still open here, which POSIX allows; it closes on return.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    log::info(kLogTarget, "http_put_upload_buffer_done status={} bytes={}", result.status, size);
    return response_from(result);
}

}
