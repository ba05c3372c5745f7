/*
 * Runs an update in three separate calls: asking the manifest for a newer version, downloading and
 * checking its package, and renaming that over the program. An AvailableUpdate carries the
 * manifest's claims from the first call to the second, which compares them with the signed comment
 * before it creates a file or contacts the package's host. The body then streams into a
 * StagedPackage owned by the download function, so an early return removes the file. Installing
 * takes the VerifiedPackage that a successful download returns, which fixes the order of the
 * calls.
 */
#include "update/updater.h"

#include <charconv>

#include <fmt/format.h>

#include "http/http_client.h"
#include "log/log.h"
#include "update/log_target.h"
#include "update/signature.h"
#include "update/version.h"

namespace mervalo::update {
namespace {

// Replaces the total limit of the configured transfer for the manifest request alone.
constexpr std::chrono::seconds kManifestTimeLimit { 60 };
// Far above any build of the application; a larger answer is not a package of ours.
constexpr std::uint64_t kMaxPackageBytes = 1024ull * 1024 * 1024;
constexpr std::uint16_t kOk = 200;
constexpr std::uint16_t kNoContent = 204;

// Every host over https, and http on loopback only: the manifest's and packages' hosts are
// not the HTTP bridge's, and the packages are checked by their signatures.
http::HttpClientOptions client_options(http::TransferSettings transfer)
{
    return { .allowlist = http::HostAllowlist::any_host(), .transfer = std::move(transfer) };
}

// The whole value must be a number that fits 64 bits; an empty value or "12a" counts as no size.
// The result is just reported to the observer, while the size limit is applied to the bytes
// received.
std::optional<std::uint64_t> content_length(std::map<std::string, std::string> const& headers)
{
    auto const value = headers.find("content-length");
    if (value == headers.end())
        return std::nullopt;
    std::uint64_t length = 0;
    auto const [end, error] = std::from_chars(value->second.data(), value->second.data() + value->second.size(), length);
    return error == std::errc() && end == value->second.data() + value->second.size() ? std::optional(length) : std::nullopt;
}

// The manifest itself is not signed, so the version and the platform it offers count only when
// the package's signature names the same: otherwise an older signed package could be offered as
// newer, or another platform's program put in place of this one.
Result<void> check_signed_release(PackageSignature const& signature, UpdaterSettings const& settings, std::string_view offered)
{
    auto const refuse = [](std::string const& why) { return fail(AppError::encryption(fmt::format("update signature mismatch: {}", why))); };
    auto const signed_platform = trusted_comment_field(signature, "platform");
    if (!signed_platform)
        return refuse("the signature names no platform");
    if (*signed_platform != settings.platform)
        return refuse(fmt::format("the package is signed for platform {}, not this {}", *signed_platform, settings.platform));
    auto const& current = settings.current_version;
    auto const signed_version = trusted_comment_field(signature, "version");
    if (!signed_version)
        return refuse("the signature names no version");
    // Compares the texts, not the parsed versions, so "v0.1.53" and "0.1.53" are refused as
    // different although parse_version reads both alike.
    if (*signed_version != offered)
        return refuse(fmt::format("the package is signed as version {}, not the offered {}", *signed_version, offered));
    auto const signed_semver = parse_version(*signed_version);
    auto const running = parse_version(current);
    // An equal version is refused too: with 0.1.53 running, a package signed as 0.1.53 fails and
    // one signed as 0.1.54 passes. A version that does not parse is also refused.
    if (!signed_semver || !running || !(*signed_semver > *running))
        return refuse(fmt::format("the signed version {} is not newer than the running {}", *signed_version, current));
    return {};
}

}

Result<std::optional<AvailableUpdate>> check_for_update(UpdaterSettings const& settings)
{
    auto const current = parse_version(settings.current_version);
    if (!current)
        return fail(AppError::internal(fmt::format("the running version {} is not a semantic version", settings.current_version)));
    // Works on a copy, so that the settings keep their longer limit for the package download.
    auto transfer = settings.transfer;
    transfer.total_limit = kManifestTimeLimit;
    auto const response = TRY(http::http_request({ .method = "GET", .url = settings.endpoint }, client_options(std::move(transfer))));
    if (response.status == kNoContent)
        return std::nullopt;
    if (response.status != kOk)
        return fail(AppError::storage(fmt::format("update manifest request answered status {}", response.status)));

    auto entry = TRY(parse_manifest(response.body, settings.platform));
    if (*parse_version(entry.version) <= *current) {
        log::info(kLogTarget, "update_not_newer offered={} current={}", entry.version, settings.current_version);
        return std::nullopt;
    }
    log::info(kLogTarget, "update_available version={} current={}", entry.version, settings.current_version);
    return AvailableUpdate {
        .version = std::move(entry.version),
        .current_version = settings.current_version,
        .date = std::move(entry.pub_date),
        .notes = std::move(entry.notes),
        .url = std::move(entry.url),
        .signature = std::move(entry.signature),
    };
}

Result<VerifiedPackage> download_update(
    UpdaterSettings const& settings, AvailableUpdate const& update, DownloadObserver const& observer, std::stop_token stop)
{
    // A key or signature that cannot be read refuses the update before any byte is fetched.
    auto const key = TRY(parse_public_key(settings.public_key));
    auto const signature = TRY(parse_signature(update.signature));
    // Must come before the release check, which reads the platform and version out of this
    // comment.
    TRY(verify_trusted_comment(signature, key));
    TRY(check_signed_release(signature, settings, update.version));
    // Created after all checks that need no package, so a refused update leaves the install folder
    // untouched.
    auto staged = TRY(StagedPackage::create(settings.target));

    bool started = false;
    // Runs once per download: at the first piece of a 200 answer, or after the request when that
    // answer had no body.
    auto const start = [&](std::optional<std::uint64_t> total) {
        started = true;
        log::info(kLogTarget, "update_download_started version={} bytes={}", update.version, total ? fmt::format("{}", *total) : "unknown");
        observer.started(total);
    };
    // The sink can answer just true or false, so the reason for its own refusal is kept here.
    std::optional<AppError> write_error;
    auto transfer = settings.transfer;
    transfer.body_sink = [&](std::uint16_t status, std::map<std::string, std::string> const& headers, std::string_view piece) {
        // Redirect and error pages are not the package.
        if (status != kOk)
            return true;
        // Sets no write_error, so a stopped download is reported with the request's own error.
        if (stop.stop_requested())
            return false;
        if (!started)
            start(content_length(headers));
        // Checked before writing, so the file does not grow past the limit; a package of exactly
        // that size is still accepted.
        if (staged.size() + piece.size() > kMaxPackageBytes) {
            write_error = log_app_error(AppError::storage(fmt::format("update package larger than {} bytes", kMaxPackageBytes)));
            return false;
        }
        if (auto appended = staged.append({ reinterpret_cast<std::uint8_t const*>(piece.data()), piece.size() }); !appended) {
            write_error = std::move(appended).error();
            return false;
        }
        observer.received(piece.size());
        return true;
    };
    auto const response = http::http_request({ .method = "GET", .url = update.url }, client_options(std::move(transfer)));
    // Looked at before the response, because a refusal by the sink also ends the request, and its
    // own error tells more than the aborted transfer.
    if (write_error)
        return std::unexpected(std::move(*write_error));
    if (!response)
        return std::unexpected(response.error());
    if (response->status != kOk)
        return fail(AppError::storage(fmt::format("update download answered status {}", response->status)));
    if (!started)
        start(content_length(response->headers));
    // Tells the observer that the transfer ended, not that the package was accepted; the checks
    // below can still fail.
    observer.finished();

    // Closing comes first because the check reads the file again through its path, and
    // install_over refuses a package that is still open.
    TRY(staged.finish());
    TRY(verify_package(staged.path(), signature, key));
    log::info(kLogTarget, "update_downloaded version={} bytes={}", update.version, staged.size());
    return VerifiedPackage(std::move(staged), update.version);
}

// Takes the package by value, so it is used up either way: if the rename fails, the temporary file
// is removed when the parameter is destroyed.
Result<void> install_update(UpdaterSettings const& settings, VerifiedPackage package)
{
    TRY(std::move(package.m_staged).install_over(settings.target));
    log::info(kLogTarget, "update_installed version={} path={}", package.m_version, settings.target.program().string());
    return {};
}

}
