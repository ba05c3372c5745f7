/*
 * Drives the updater plug-in as a page would, by command name and JSON reply, against a real
 * loopback server and install folder. A test publishes a build, checks for it, then downloads and
 * installs it in one command or two. The fake shell collects the progress events, while the
 * install folder shows what actually changed. A check has to come before a download, because it
 * supplies the offer that the download uses.
 */
#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_shell.h"
#include "shell/updater_plugin.h"
#include "update_server.h"

namespace mervalo::shell {
namespace {

using test::UpdateServer;

// The page's side: one call to the plug-in and its reply.
class UpdaterPluginTest : public ::testing::Test {
protected:
    nlohmann::ordered_json call(std::string_view command)
    {
        std::promise<nlohmann::ordered_json> reply;
        auto answered = reply.get_future();
        // The callback holds a reference to the local promise, so this function must not return
        // before the reply arrives. The wait on the future below ensures that, whichever thread
        // answers; a command that never replied would hang the test.
        m_plugin.run_command(command, nlohmann::json::object(), [&reply](nlohmann::ordered_json value) { reply.set_value(std::move(value)); });
        return answered.get();
    }

    std::vector<nlohmann::ordered_json> download_events() const
    {
        std::vector<nlohmann::ordered_json> events;
        for (auto const& emitted : m_shell.emitted()) {
            if (emitted.event == kUpdaterDownloadEvent)
                events.push_back(emitted.payload);
        }
        return events;
    }

    // Declared first because the plug-in is built from the server's settings and the shell;
    // members are made in this order and destroyed in reverse.
    UpdateServer m_server;
    test::FakeShell m_shell;
    UpdaterPlugin m_plugin { m_shell, m_server.settings() };
};

TEST_F(UpdaterPluginTest, ChecksThenDownloadsWithProgressAndInstalls)
{
    // Nothing is published yet, so the check succeeds with a null value and is not an error.
    EXPECT_EQ(call("check"), nlohmann::ordered_json::parse(R"({"ok":true,"value":null})"));

    // The odd 5 bytes keep the size from being a round multiple, so a short last piece must be
    // counted too.
    std::string const package = test::large_package(2 * 1024 * 1024 + 5);
    m_server.publish_signed("0.1.53", package);
    // Comparing dumped text also fixes the order of the keys, which a comparison of parsed values
    // might not.
    EXPECT_EQ(call("check").dump(), R"({"ok":true,"value":{"version":"0.1.53","currentVersion":"0.1.52","date":"2026-12-16T09:00:00Z","body":"שיפורים ותיקונים"}})");
    EXPECT_EQ(call("download_and_install").dump(), R"({"ok":true,"value":null})");
    EXPECT_EQ(m_server.installed(), package);

    // What the page sums into its percentage: a start with the size, pieces that add up to it, an end.
    auto const events = download_events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().dump(), fmt::format(R"({{"event":"Started","data":{{"contentLength":{}}}}})", package.size()));
    EXPECT_EQ(events.back().dump(), R"({"event":"Finished"})");
    std::uint64_t received = 0;
    // Skips the first and last events, checked above; whatever lies between must be a progress
    // piece.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i]["event"], "Progress");
        received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, package.size());
}

TEST_F(UpdaterPluginTest, ATamperedPackageIsRefusedAndTheOldInstallStays)
{
    std::string const package = test::large_package(64 * 1024);
    m_server.publish_signed("0.1.53", package);
    ASSERT_EQ(call("check")["ok"], true);
    // Swapped after the check, so the offer still carries the signature of the original bytes and
    // only the download can notice the difference.
    m_server.serve_package(package + "!");

    auto const reply = call("download_and_install");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["message"], "update signature mismatch: the package does not match its signature");
    EXPECT_EQ(m_server.installed(), UpdateServer::kOldBuild);
    EXPECT_EQ(m_server.install_folder(), std::vector<std::string> { "mervalo" });
    // Nothing was downloaded that a later install could take.
    EXPECT_EQ(call("install")["message"], "no downloaded update to install");
}

TEST_F(UpdaterPluginTest, DownloadAndInstallAreSeparateSteps)
{
    m_server.publish_signed("0.1.53", "new build");
    ASSERT_EQ(call("check")["ok"], true);
    ASSERT_EQ(call("download")["ok"], true);
    // A second download replaces the first one's package.
    ASSERT_EQ(call("download")["ok"], true);
    EXPECT_EQ(m_server.installed(), UpdateServer::kOldBuild);
    // The program and one staged package. Three entries would mean that the first download's file
    // outlived the second.
    EXPECT_EQ(m_server.install_folder().size(), 2u);
    ASSERT_EQ(call("install")["ok"], true);
    EXPECT_EQ(m_server.installed(), "new build");
    EXPECT_EQ(m_server.install_folder(), std::vector<std::string> { "mervalo" });
}

TEST_F(UpdaterPluginTest, RefusesWhatItCannotDo)
{
    // Each test has its own plug-in, so no earlier check has left an offer here.
    EXPECT_EQ(call("download_and_install")["message"], "no update has been offered: check for one first");
    EXPECT_EQ(call("uninstall")["message"], "Command plugin:updater|uninstall not found");
}

}
}
