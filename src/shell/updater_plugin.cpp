/*
 * Runs the page's update commands one at a time on a worker thread. run_command matches the name
 * to a step, claims the busy flag and starts the worker, which goes through run to check, download
 * or install and then answers. The steps hand over through two fields: check stores the offer,
 * download needs it and stores a checked package, install takes the package and clears both.
 * m_mutex guards these fields and the flag, and is not held during network and install work.
 */
#include "shell/updater_plugin.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "app_info.h"
#include "log/log.h"
#include "shell/command_permissions.h"

namespace mervalo::shell {
namespace {

using commands::ok_reply;
using commands::refusal_reply;

// Under the shell's own target, which the default console filter keeps to warnings.
constexpr std::string_view kLogTarget = "shell::updater";
// Pieces arrive in a few kilobytes each; the page hears them gathered, so that a large package
// costs a few hundred events rather than thousands.
constexpr std::uint64_t kProgressEventBytes = 256 * 1024;

nlohmann::ordered_json optional_text(std::optional<std::string> const& text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json update_info(update::AvailableUpdate const& update)
{
    return {
        { "version", update.version },
        { "currentVersion", update.current_version },
        { "date", optional_text(update.date) },
        { "body", optional_text(update.notes) },
    };
}

std::string failure_text(AppError const& error)
{
    auto detail = error_detail(error);
    return detail.empty() ? std::string(error_code(error)) : std::move(detail);
}

// The download's events as the page hears them.
class DownloadEvents {
public:
    explicit DownloadEvents(platform::Shell& shell)
        : m_shell(shell)
    {
    }

    // The callbacks hold a pointer to this object, so it must outlive the download that calls
    // them.
    update::DownloadObserver observer()
    {
        return {
            .started = [this](std::optional<std::uint64_t> total) {
                send({ { "event", "Started" }, { "data", { { "contentLength", total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr) } } } });
            },
            .received = [this](std::uint64_t bytes) {
                m_pending += bytes;
                // With pieces of 100000 bytes the third brings the sum to 300000, past 262144, and
                // one event reports all 300000 before the count restarts at 0.
                if (m_pending >= kProgressEventBytes)
                    flush();
            },
            .finished = [this] {
                // The remainder goes out before Finished, so the reported lengths add up to the
                // bytes received.
                flush();
                send({ { "event", "Finished" } });
            },
        };
    }

private:
    void flush()
    {
        if (m_pending > 0)
            send({ { "event", "Progress" }, { "data", { { "chunkLength", std::exchange(m_pending, 0) } } } });
    }

    void send(nlohmann::ordered_json const& payload) { m_shell.emit(kUpdaterDownloadEvent, payload); }

    platform::Shell& m_shell;
    std::uint64_t m_pending = 0;
};

}

UpdaterPlugin::UpdaterPlugin(platform::Shell& shell, update::UpdaterSettings settings)
    : m_shell(shell)
    , m_settings(std::move(settings))
{
}

// m_worker is the last member and so the first destroyed: it asks for a stop and joins while the
// mutex and the fields the thread uses still exist.
UpdaterPlugin::~UpdaterPlugin() = default;

void UpdaterPlugin::run_command(std::string_view command, nlohmann::json const&, commands::Responder respond)
{
    static constexpr std::array<std::pair<std::string_view, Step>, 4> kSteps { {
        { "check", Step::Check },
        { "download", Step::Download },
        { "install", Step::Install },
        { "download_and_install", Step::DownloadAndInstall },
    } };
    auto const step = std::ranges::find(kSteps, command, &std::pair<std::string_view, Step>::first);
    // Answered before the busy flag is touched, so an unknown name neither blocks nor is blocked
    // by a running command.
    if (step == kSteps.end())
        return respond(refusal_reply(command_not_found_text(fmt::format("plugin:updater|{}", command))));

    bool busy = false;
    {
        std::scoped_lock lock(m_mutex);
        busy = std::exchange(m_busy, true);
    }
    if (busy)
        return respond(refusal_reply("an update is already in progress"));

    // The previous command has answered and its thread is ending, so replacing it joins at once.
    m_worker = std::jthread([this, step = step->second, respond = std::move(respond)](std::stop_token stop) mutable {
        auto result = run(step, stop);
        {
            // Cleared before the answer goes out, so a page that sends its next command on hearing
            // it is not refused as busy.
            std::scoped_lock lock(m_mutex);
            m_busy = false;
        }
        respond(result ? ok_reply(std::move(*result)) : refusal_reply(failure_text(result.error())));
    });
}

// TRY leaves at the first error, so download_and_install installs nothing after a failed download.
// Only download gets the stop token; a check or an install runs to its end.
Result<nlohmann::ordered_json> UpdaterPlugin::run(Step step, std::stop_token stop)
{
    switch (step) {
    case Step::Check:
        return check();
    case Step::Download:
        TRY(download(stop));
        return nullptr;
    case Step::Install:
        TRY(install());
        return nullptr;
    case Step::DownloadAndInstall:
        TRY(download(stop));
        TRY(install());
        return nullptr;
    }
    return fail(AppError::internal("unknown updater step"));
}

Result<nlohmann::ordered_json> UpdaterPlugin::check()
{
    // A failed check leaves here, with the earlier offer and package untouched.
    auto offered = TRY(update::check_for_update(m_settings));
    // Declared outside the locked block so that the package is destroyed after the mutex is
    // released.
    std::optional<update::VerifiedPackage> stale;
    {
        std::scoped_lock lock(m_mutex);
        // A package downloaded for another version than the one now offered is not installed.
        if (m_downloaded && (!offered || m_downloaded->version() != offered->version))
            stale = std::exchange(m_downloaded, std::nullopt);
        m_offered = offered;
    }
    return offered ? update_info(*offered) : nlohmann::ordered_json(nullptr);
}

Result<void> UpdaterPlugin::download(std::stop_token stop)
{
    std::optional<update::AvailableUpdate> offered;
    // A new download replaces the package of an earlier one, which is removed first.
    std::optional<update::VerifiedPackage> earlier;
    {
        std::scoped_lock lock(m_mutex);
        // The offer is copied so that the long download needs no lock.
        offered = m_offered;
        earlier = std::exchange(m_downloaded, std::nullopt);
    }
    earlier.reset();
    if (!offered)
        return fail(AppError::internal("no update has been offered: check for one first"));
    log::info(kLogTarget, "update_download_started version={}", offered->version);
    DownloadEvents events(m_shell);
    auto package = TRY(update::download_update(m_settings, *offered, events.observer(), stop));
    // Reached only when the download succeeded; after a failure m_downloaded stays empty and
    // install refuses.
    std::scoped_lock lock(m_mutex);
    m_downloaded = std::move(package);
    return {};
}

Result<void> UpdaterPlugin::install()
{
    std::optional<update::VerifiedPackage> package;
    {
        std::scoped_lock lock(m_mutex);
        package = std::exchange(m_downloaded, std::nullopt);
        // Package and offer are spent whether or not the install succeeds: to try again, the page
        // must check and download anew.
        m_offered.reset();
    }
    if (!package)
        return fail(AppError::internal("no downloaded update to install"));
    return update::install_update(m_settings, std::move(*package));
}

update::UpdaterSettings installed_updater_settings()
{
    // For /opt/app/bin/prog the target becomes the folder /opt/app/bin and the file name prog; if
    // the link cannot be read, both are left empty.
    std::error_code error;
    auto const program = std::filesystem::read_symlink("/proc/self/exe", error);
    auto const source = built_in_update_source();
    return {
        .endpoint = std::string(source.endpoint),
        .public_key = std::string(source.public_key),
        .current_version = std::string(kAppVersion),
        .target = { error ? std::filesystem::path() : program.parent_path(), error ? std::string() : program.filename().string() },
    };
}

}
