#pragma once

#include <filesystem>

#include "error/app_error.h"
#include "http/records.h"
#include "http/transfer.h"
#include "http/url_gate.h"

namespace mervalo::http {

struct HttpClientOptions {
    HostAllowlist allowlist = HostAllowlist::built_in();
    TransferSettings transfer;
};

inline constexpr std::size_t kMaxRequestBodyBytes = 2 * 1024 * 1024;
// Redirects followed in a row by `http_request`; one more is a failure.
inline constexpr int kMaxRedirects = 10;

// Sends one request with a text body and answers its status, headers and body, for any HTTP
// status. Redirects are followed, each new address through the URL gate; "authorization" is not
// carried to another origin. Failures are logged once: Internal for a refused URL, method, body
// or header; Storage "network_unreachable: ..." when connecting or a time limit failed and
// "transport_failure: ..." for every other failure to send or to read the reply.
[[nodiscard]] Result<HttpResponseOut> http_request(HttpRequestIn const&, HttpClientOptions const& = {});

// Streams an upload buffer as the body of a PUT (redirects are answered, not followed). Once a
// reply has come, whatever its status, the buffer file is removed; after a failed send it is
// kept for the caller to retry or discard, and the failure is Storage "http_put failed: " plus
// one of request_timeout, connection_timeout, request_error, dns or tls.
[[nodiscard]] Result<HttpResponseOut> http_put_upload_buffer(
    std::filesystem::path const& data_dir, HttpPutBufferIn const&, HttpClientOptions const& = {});

}
