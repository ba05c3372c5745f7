/*
 * Checks what the application's own configuration grants and declares: the commands each window
 * may call, the refusal texts, the three windows' properties and the addresses that may be opened.
 * Every test reads the context that build_app_context makes from the configuration and interface
 * files, so an edit to those files can call for a change here. The commands and windows are
 * checked by exact name, the windows also by position. The opener's scope is checked twice, as
 * built and after admit_development_origin has widened a copy.
 */
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/app_context.h"
#include "shell/command_permissions.h"

namespace mervalo::shell {
namespace {

class DeclaredPermissions : public ::testing::Test {
protected:
    // The fixture is constructed anew for each test, so a change one test makes to the context
    // does not reach the next.
    AppContext m_context = build_app_context(configuration_files(), interface_files()).value();
};

TEST_F(DeclaredPermissions, BridgeListsTheCommandListInItsOrder)
{
    auto const commands = nlohmann::json::parse(*configuration_files().get("/commands.json"));
    // A fatal check, so that the loop below does not index past a shorter list.
    ASSERT_EQ(m_context.permissions.bridge().size(), commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(m_context.permissions.bridge()[i], commands[i]["name"].get<std::string>());
}

TEST_F(DeclaredPermissions, EveryWindowMayCallTheSameCommands)
{
    struct Row {
        std::string_view why;
        std::string_view command;
        bool allowed;
    };
    // Names match as a whole and by case: a capital letter or a trailing blank is enough to be
    // refused. Within one plugin the grant is per command, as open_url and open_path show.
    constexpr Row rows[] = {
        { "an application command", "start_recording", true },
        { "the last application command", "discard_http_upload_buffer", true },
        { "a differently cased name", "Start_recording", false },
        { "a trailing blank", "start_recording ", false },
        { "a missing letter", "pending_upload", false },
        { "a name no command has", "delete_everything", false },
        { "a broadcast between windows", "plugin:event|emit", true },
        { "a granted window operation", "plugin:window|minimize", true },
        { "a window operation that is not granted", "plugin:window|set_title", false },
        { "size limits are not granted", "plugin:window|set_min_size", false },
        { "opening a URL", "plugin:opener|open_url", true },
        { "opening a local path is not granted", "plugin:opener|open_path", false },
        { "launch at login", "plugin:autostart|enable", true },
        { "the links the application was opened with", "plugin:deep-link|get_current", true },
        { "registering a scheme is not granted", "plugin:deep-link|register", false },
        { "the import's open-file dialog", "plugin:dialog|open", true },
        { "a notification", "plugin:notification|notify", true },
        { "a relaunch", "plugin:process|restart", true },
    };
    for (auto const& row : rows) {
        // The 18 rows are asked for each of the three labels, 54 checks in all, so a grant missing
        // from one window shows up with its label.
        for (auto const label : { "main", "widget", "detection" }) {
            SCOPED_TRACE(fmt::format("{} in {}", row.why, label));
            EXPECT_EQ(m_context.permissions.allows(row.command, label), row.allowed);
        }
    }
    // The same command is allowed for the three labels above, so here the label alone causes the
    // refusal.
    EXPECT_FALSE(m_context.permissions.allows("start_recording", "settings")) << "a window with another label may call nothing";
}

TEST_F(DeclaredPermissions, RefusalTextsAreTheShellsOwn)
{
    // The pages receive these texts as the message of a refused call, so they are compared to the
    // letter.
    EXPECT_EQ(acl_refusal_text("delete_everything"), "Command delete_everything not allowed by ACL");
    EXPECT_EQ(command_not_found_text("recording_snapshot"), "Command recording_snapshot not found");
    EXPECT_EQ(plugin_not_found_text("shell"), "plugin shell not found");
}

TEST_F(DeclaredPermissions, DeclaresTheThreeWindowsHidden)
{
    // Fatal, because the three references below index the list.
    ASSERT_EQ(m_context.windows.size(), 3u);
    auto const& main = m_context.windows[0];
    auto const& widget = m_context.windows[1];
    auto const& detection = m_context.windows[2];
    EXPECT_EQ(main.label, "main");
    // std::tie compares the four numbers at once, in the order width, height, minimum width,
    // minimum height.
    EXPECT_EQ(std::tie(main.width, main.height, main.min_width, main.min_height), std::tuple(1440, 900, 1024, 700));
    EXPECT_TRUE(main.maximized && main.decorations && !main.background_throttling);
    EXPECT_EQ(widget.label, "widget");
    // The maximum sizes are optional and dereferenced here, so the widget and the detection window
    // must declare them.
    EXPECT_EQ(std::tie(widget.min_width, widget.min_height, *widget.max_width, *widget.max_height), std::tuple(96, 80, 338, 150));
    EXPECT_TRUE(widget.transparent && widget.always_on_top && !widget.resizable && !widget.decorations);
    EXPECT_EQ(detection.label, "detection");
    EXPECT_EQ(std::tie(*detection.max_width, *detection.max_height), std::tuple(560, 720));
    EXPECT_FALSE(main.shell_takes_drops) << "the main window's drops reach the page";
    EXPECT_TRUE(widget.shell_takes_drops && detection.shell_takes_drops);
    EXPECT_TRUE(widget.own_web_process) << "the widget answers while the main page works";
    EXPECT_FALSE(detection.own_web_process);
}

TEST_F(DeclaredPermissions, TheOpenerAdmitsHttpsAndADevelopmentBuildsDoubleOnly)
{
    struct Row {
        std::string_view why;
        std::string_view url;
        // The expected answer for the scope as built; the next field is the one after the
        // development origin is admitted.
        bool release;
        bool development;
    };
    // The port counts as part of the origin: with 54321 admitted, 54322 on the same host is still
    // refused.
    constexpr Row rows[] = {
        { "a web page", "https://mervalo.co.il/terms", true, true },
        { "the double's sign-in", "http://127.0.0.1:54321/auth/v1/authorize?provider=google", false, true },
        { "another loopback port", "http://127.0.0.1:54322/auth/v1/authorize", false, false },
        { "another plain-http host", "http://mervalo.co.il/", false, false },
        { "a local file", "file:///etc/passwd", false, false },
    };
    // Widened on a copy, so that m_context keeps the narrower scope for the comparison in the same
    // loop.
    auto development = m_context;
    ASSERT_TRUE(admit_development_origin(development, "http://127.0.0.1:54321").has_value());
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(url_in_scope(row.url, m_context.opener_scope), row.release);
        EXPECT_EQ(url_in_scope(row.url, development.opener_scope), row.development);
    }
    // Each origin breaks one condition: a host that is not loopback, a path after the port, a
    // missing port number, and https in place of http.
    for (std::string_view origin : { "http://evil.example:80", "http://127.0.0.1:80/x", "http://127.0.0.1:", "https://127.0.0.1:1" }) {
        SCOPED_TRACE(origin);
        EXPECT_FALSE(admit_development_origin(development, origin).has_value());
    }
}

}
}
