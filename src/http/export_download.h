#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace mervalo::http {

// Exports that the service prepares are documents and subtitles; anything larger is refused.
inline constexpr std::size_t kMaxExportDownloadBytes = 25 * 1024 * 1024;

struct DownloadSettings {
    // From the start of connecting until the last byte of the reply, redirects included.
    std::chrono::milliseconds total_limit { std::chrono::seconds(60) };
    std::size_t max_body_bytes = kMaxExportDownloadBytes;
    // Tests only: trust this CA bundle instead of the system's roots.
    std::optional<std::filesystem::path> trusted_ca_file;
};

// Any https URL, or plain http to this computer: the URL begins "http://127.0.0.1" or
// "http://localhost" followed by ':' or '/', and the host it names really is that one (so
// "http://localhost:@example.com/" is not).
[[nodiscard]] bool is_safe_download_url(std::string_view url);

// The body of a GET of the URL, following redirects whose targets are safe as well. Failures
// are logged: Internal "unsafe download url" (the URL or a redirect), Internal "export too large"
// (reading stops at the limit), Storage "download status 404 Not Found" for a reply other than
// 2xx, and Storage with the client's text when sending or reading fails.
[[nodiscard]] Result<std::string> download_export(std::string_view url, DownloadSettings const& = {});

}
