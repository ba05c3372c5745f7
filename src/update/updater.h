#pragma once

// Self-update: the manifest is fetched from the configured endpoint, a newer version's package
// is downloaded beside the application and checked against the configured Ed25519 public key,
// and only a package whose signature matches replaces the application, in one rename.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "error/app_error.h"
#include "http/transfer.h"
#include "update/manifest.h"
#include "update/staged_package.h"

namespace mervalo::update {

struct UpdaterSettings {
    // The manifest's address: https, or http on a loopback host (tests).
    std::string endpoint;
    // The update-signing public key, in the form that parse_public_key reads.
    std::string public_key;
    std::string current_version;
    InstallTarget target;
    std::string platform { this_platform() };
    // Limits of the package download (tests add their CA here); the manifest has its own.
    http::TransferSettings transfer { .total_limit = std::chrono::minutes(30) };
};

struct AvailableUpdate {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
};

// What a download reports: its start with the announced size (none when the server gives
// none), the size of each piece received, and its end.
struct DownloadObserver {
    std::function<void(std::optional<std::uint64_t> total_bytes)> started;
    std::function<void(std::uint64_t piece_bytes)> received;
    std::function<void()> finished;
};

// The update that the manifest offers, or none when its version is not newer than the running
// one. A server that answers 204 offers none.
[[nodiscard]] Result<std::optional<AvailableUpdate>> check_for_update(UpdaterSettings const&);

class VerifiedPackage;

// Downloads the update's package beside the application and checks its signature; the package
// is handed back only when it matches, and is removed otherwise. Nothing is installed. A stop
// request ends the download as a failure.
[[nodiscard]] Result<VerifiedPackage> download_update(
    UpdaterSettings const&, AvailableUpdate const&, DownloadObserver const&, std::stop_token = {});

// A downloaded package whose signature matched; only download_update makes one, so nothing
// unchecked can reach the installation.
class VerifiedPackage {
public:
    [[nodiscard]] std::string const& version() const { return m_version; }
    [[nodiscard]] StagedPackage const& staged() const { return m_staged; }

private:
    friend Result<VerifiedPackage> download_update(UpdaterSettings const&, AvailableUpdate const&, DownloadObserver const&, std::stop_token);
    friend Result<void> install_update(UpdaterSettings const&, VerifiedPackage);
    VerifiedPackage(StagedPackage staged, std::string version)
        : m_staged(std::move(staged))
        , m_version(std::move(version))
    {
    }

    StagedPackage m_staged;
    std::string m_version;
};

// Replaces the application with the checked package.
[[nodiscard]] Result<void> install_update(UpdaterSettings const&, VerifiedPackage);

}
