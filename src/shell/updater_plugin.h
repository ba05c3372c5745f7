#pragma once

// Internal to the shell: the self-update plug-in that the page calls as "plugin:updater|<command>".
//   check                 the offered update {version, currentVersion, date, body}, or null
//   download              downloads and checks the offered update's package; nothing is replaced
//   install               replaces the application with the downloaded, checked package
//   download_and_install  both
// The page calls check first; the other commands act on the update that the last check offered.
// While a package downloads, every window hears "updater://download" with
//   {"event":"Started","data":{"contentLength":<bytes or null>}}
//   {"event":"Progress","data":{"chunkLength":<bytes since the last one>}}
//   {"event":"Finished"}
// Failures answer with the shell's refusal text. The application is relaunched by the process
// plug-in's restart, which the page calls once the install has answered.

#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/invoke.h"
#include "platform/shell.h"
#include "update/updater.h"

namespace mervalo::shell {

inline constexpr std::string_view kUpdaterDownloadEvent = "updater://download";

class UpdaterPlugin {
public:
    UpdaterPlugin(platform::Shell&, update::UpdaterSettings);
    // Stops a download in progress and waits for the plug-in's thread.
    ~UpdaterPlugin();
    UpdaterPlugin(UpdaterPlugin const&) = delete;
    UpdaterPlugin& operator=(UpdaterPlugin const&) = delete;

    // Called on one thread (the shell's main thread); the work runs on a thread of the plug-in's
    // own, one command at a time, and answers from there.
    void run_command(std::string_view command, nlohmann::json const& args, commands::Responder);

private:
    enum class Step { Check, Download, Install, DownloadAndInstall };

    Result<nlohmann::ordered_json> run(Step, std::stop_token);
    Result<nlohmann::ordered_json> check();
    Result<void> download(std::stop_token);
    Result<void> install();

    platform::Shell& m_shell;
    update::UpdaterSettings const m_settings;
    std::mutex m_mutex;
    bool m_busy = false;                                     // Guarded by m_mutex.
    std::optional<update::AvailableUpdate> m_offered;        // Guarded by m_mutex.
    std::optional<update::VerifiedPackage> m_downloaded;     // Guarded by m_mutex.
    std::jthread m_worker;
};

// Where this program looks for updates and the key their packages must be signed with. Each
// program links the pair it was built with (mervalo_add_update_source), so that a test build can
// trust its own key and server while the release build cannot.
struct UpdateSource {
    std::string_view endpoint;
    std::string_view public_key;
};
[[nodiscard]] UpdateSource built_in_update_source();

// This build's updater: the built-in manifest address and public key, the running version, and
// the running program's file as the application that an update replaces.
[[nodiscard]] update::UpdaterSettings installed_updater_settings();

}
