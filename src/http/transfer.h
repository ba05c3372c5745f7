#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/records.h"

namespace mervalo::http {

// Whether a reply's status sends the request on to another address.
[[nodiscard]] inline bool is_redirect(std::uint16_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Larger replies are cut off: every reply is held whole in memory and handed to the page.
inline constexpr std::size_t kMaxResponseBytes = 32 * 1024 * 1024;

struct TransferSettings {
    // From the start of connecting until the last byte of the reply, redirects included.
    std::chrono::milliseconds total_limit { std::chrono::seconds(600) };
    std::chrono::milliseconds connect_limit { std::chrono::seconds(30) };
    std::size_t max_response_bytes = kMaxResponseBytes;
    // Tests only: trust this CA bundle instead of the system's roots.
    std::optional<std::filesystem::path> trusted_ca_file;
    // When set, a reply's body is handed over piece by piece, with the status and headers of
    // the reply that carries it, instead of being held in `TransferResult::body`; answering
    // false stops the transfer as a failure. Large downloads stream through it.
    std::function<bool(std::uint16_t status, std::map<std::string, std::string> const& headers, std::string_view piece)> body_sink;
};

// A body streamed from an open file of known size.
struct FileBody {
    std::FILE* file;
    std::uint64_t size;
};

using RequestBody = std::variant<std::monostate, std::string_view, FileBody>;

struct TransferRequest {
    std::string_view method; // upper case
    std::string_view url;    // as the URL gate parsed it
    HeaderList const& headers;
    RequestBody body;
    std::chrono::milliseconds time_left;
};

enum class FailureStage { Connecting, Sending, ReadingBody };

struct TransferFailure {
    FailureStage stage;
    bool timed_out;
    std::string description;
    // Reading stopped at the reply size limit.
    bool body_too_large = false;
};

// One request and its reply; redirects are answered, never followed. When the failure's stage
// is ReadingBody, status and headers are those of the reply.
struct TransferResult {
    std::uint16_t status = 0;
    std::map<std::string, std::string> headers;
    std::string body; // raw bytes
    std::optional<std::string> redirect_url; // absolute, for a 3xx with a location
    std::optional<TransferFailure> failure;
};

[[nodiscard]] TransferResult perform_transfer(TransferRequest const&, TransferSettings const&);

}
