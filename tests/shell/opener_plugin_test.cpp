// The opener's scope as the pages meet it: which URLs reach the desktop's default handler.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/app_context.h"
#include "shell/opener_plugin.h"

namespace mervalo::shell {
namespace {

// What one command left behind: the URLs handed to the launcher, in order, and the last reply. A
// command that calls neither callback leaves an empty list and a null reply.
struct Opened {
    std::vector<std::string> urls;
    nlohmann::ordered_json reply;
};

// Sends open_url from the "main" page with a launcher that opens nothing: it notes the URL and
// then answers `launched`, so a launch that fails is still listed in `urls`. The callbacks write
// to a local by reference and it is read straight after the call, so the command has to reply
// before it returns.
Opened open_url(std::span<std::string const> scope, nlohmann::json const& args, Result<void> launched = {})
{
    Opened opened;
    run_opener_command({ "main", "opener", "open_url", args }, scope,
        [&](std::string const& url) {
            opened.urls.push_back(url);
            return launched;
        },
        [&](nlohmann::ordered_json reply) { opened.reply = std::move(reply); });
    return opened;
}

TEST(OpenerScope, OnlySecurePagesReachTheDefaultHandler)
{
    // The scope comes from the built application context and not from a list written here, so a
    // change to the configured patterns shows up in the rows below.
    auto const context = build_app_context(configuration_files(), interface_files()).value();
    struct Row {
        std::string_view why;
        std::string_view url;
        bool opened;
    };
    constexpr Row rows[] = {
        { "a page of the website", "https://mervalo.co.il/login?next=%2F", true },
        { "a manual update's download page", "https://mervalo.co.il/download#linux", true },
        { "plain http is refused", "http://mervalo.co.il/", false },
        { "a scheme that only looks secure", "https:mervalo.co.il", false },
        { "the scheme in capitals is not the declared pattern", "HTTPS://mervalo.co.il/", false },
        { "a leading blank", " https://mervalo.co.il/", false },
        { "a local file", "file:///etc/passwd", false },
        { "mail", "mailto:support@mervalo.co.il", false },
        { "script", "javascript:alert(1)", false },
        { "the application's own links", "mervalo://auth/callback?code=x", false },
        { "macOS settings panes do not exist here", "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone", false },
        { "Windows settings links do not exist here", "ms-settings:privacy-microphone", false },
        { "nor in their // form", "ms-settings://privacy-microphone", false },
        { "an empty text", "", false },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        auto const opened = open_url(context.opener_scope, { { "url", row.url } });
        if (row.opened) {
            // Comparing the whole list also proves that the URL was launched once and reached the
            // handler unchanged, with its query or fragment intact.
            EXPECT_EQ(opened.urls, std::vector<std::string> { std::string(row.url) });
            EXPECT_EQ(opened.reply, commands::ok_reply(nullptr));
        } else {
            EXPECT_TRUE(opened.urls.empty()) << "nothing is launched";
            // The refusal repeats the text exactly as the page sent it: the row with a leading
            // blank yields two blanks after "url", and the empty text leaves the message ending in
            // one.
            EXPECT_EQ(opened.reply, commands::refusal_reply(fmt::format("Not allowed to open url {}", row.url)));
        }
    }
}

TEST(OpenerScope, AHandlerThatFailsIsReportedToThePage)
{
    // This scope admits the URL, which leaves the launcher as the one thing that can fail. Its
    // message reaches the page without a prefix.
    std::vector<std::string> const scope { "https://*" };
    auto const opened = open_url(scope, { { "url", "https://mervalo.co.il" } }, std::unexpected(AppError::internal("no browser")));
    EXPECT_EQ(opened.reply, commands::refusal_reply("no browser"));
}

TEST(OpenerScope, OtherOpenerCommandsAreNotFound)
{
    std::vector<std::string> const scope { "https://*" };
    Opened opened;
    // The command is turned down by its name: the refusal speaks of "open_path not found" and not
    // of a path outside the scope.
    run_opener_command({ "main", "opener", "open_path", { { "path", "/etc" } } }, scope,
        [&](std::string const& url) -> Result<void> { opened.urls.push_back(url); return {}; },
        [&](nlohmann::ordered_json reply) { opened.reply = std::move(reply); });
    EXPECT_TRUE(opened.urls.empty());
    EXPECT_EQ(opened.reply, commands::refusal_reply("Command plugin:opener|open_path not found"));
}

}
}
