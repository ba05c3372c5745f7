/*
 * Serves a manifest and a package from memory over loopback HTTPS, and keeps an install folder for
 * the updater to work on. Publishing replaces what the routes answer, and the settings tie the
 * updater to this server, key and folder. Request handlers run on the server's threads while the
 * test publishes, so one mutex guards the two texts they share.
 */
#include "update_server.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace mervalo::test {

UpdateServer::UpdateServer()
{
    // The old build is in place and both routes are registered before the server starts answering.
    std::ofstream(settings().target.program(), std::ios::binary) << kOldBuild;
    m_server.routes().Get("/ota/latest.json", [this](httplib::Request const&, httplib::Response& response) {
        std::scoped_lock lock(m_mutex);
        // Until something is published the answer is 204, an empty reply that stands for no
        // update.
        if (m_manifest.empty())
            response.status = 204;
        else
            response.set_content(m_manifest, "application/json");
    });
    m_server.routes().Get("/packages/mervalo", [this](httplib::Request const&, httplib::Response& response) {
        std::scoped_lock lock(m_mutex);
        response.set_content(m_package, "application/octet-stream");
    });
    m_server.start();
}

void UpdateServer::publish(std::string_view version, std::string package, std::string signature)
{
    nlohmann::json const manifest {
        { "version", version },
        { "notes", "שיפורים ותיקונים" },
        { "pub_date", "2026-12-16T09:00:00Z" },
        { "platforms", { { std::string(update::this_platform()), { { "url", m_server.url("/packages/mervalo") }, { "signature", signature } } } } },
    };
    // Taken once the JSON is built, and held while both texts change, so no request sees the new
    // manifest with the old package in between.
    std::scoped_lock lock(m_mutex);
    m_manifest = manifest.dump();
    m_package = std::move(package);
}

void UpdateServer::publish_signed(std::string_view version, std::string package)
{
    // Signed before the package is moved from in the next call.
    std::string signature = m_signer.sign_release(package, version);
    publish(version, std::move(package), std::move(signature));
}

void UpdateServer::serve_package(std::string package)
{
    std::scoped_lock lock(m_mutex);
    // The manifest stays as it was, so its signature may no longer match what is served.
    m_package = std::move(package);
}

update::UpdaterSettings UpdateServer::settings() const
{
    update::UpdaterSettings settings {
        .endpoint = m_server.url("/ota/latest.json"),
        .public_key = m_signer.public_key(),
        .current_version = std::string(kRunningVersion),
        .target = { m_install.path(), "mervalo" },
    };
    // The updater has to accept the loopback server's certificate, which the test authority file
    // lets it do.
    settings.transfer.trusted_ca_file = test_ca_file();
    return settings;
}

std::string UpdateServer::installed() const
{
    std::ifstream in(settings().target.program(), std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

std::vector<std::string> UpdateServer::install_folder() const
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(m_install.path()))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

std::string large_package(std::size_t bytes)
{
    std::string package(bytes, '\0');
    // The bytes depend on the position alone, so two calls of one size agree, and misplaced pieces
    // would show in a comparison. Position 0 gives 0, and position 1 gives 2654435761 >> 13 =
    // 324027, whose low byte is 187.
    for (std::size_t i = 0; i < bytes; ++i)
        package[i] = static_cast<char>((i * 2654435761u) >> 13);
    return package;
}

}
