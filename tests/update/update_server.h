#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "support/temp_dir.h"
#include "test_signer.h"
#include "update/updater.h"

namespace mervalo::test {

// A loopback HTTPS update server and an install folder holding the running build, with the
// test's own signing key configured as the updater's key.
class UpdateServer {
public:
    static constexpr std::string_view kRunningVersion = "0.1.52";
    static constexpr std::string_view kOldBuild = "old build of Mervalo";

    UpdateServer();

    // Publishes a manifest that offers the version with the package and signature given.
    void publish(std::string_view version, std::string package, std::string signature);
    // Publishes the package, signed by the test's key.
    void publish_signed(std::string_view version, std::string package);
    // What the package address serves from now on, whatever the signature says.
    void serve_package(std::string package);

    [[nodiscard]] update::UpdaterSettings settings() const;
    [[nodiscard]] std::string installed() const;
    // The names in the install folder: only the program, unless something was left behind.
    [[nodiscard]] std::vector<std::string> install_folder() const;
    [[nodiscard]] TestSigner const& signer() const { return m_signer; }
    [[nodiscard]] LoopbackServer& server() { return m_server; }

private:
    TestSigner m_signer;
    TempDir m_install;
    LoopbackServer m_server { Transport::Https };
    mutable std::mutex m_mutex;
    std::string m_manifest; // Guarded by m_mutex.
    std::string m_package;  // Guarded by m_mutex.
};

// A package large enough to arrive in many pieces.
[[nodiscard]] std::string large_package(std::size_t bytes);

}
