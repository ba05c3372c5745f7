// The deep links that reach the main page: the launch's own, and those of second launches that
// come while the page is still loading, when an event would be heard by nobody.

#include <gtest/gtest.h>

#include "fakes/fake_shell.h"
#include "shell/deep_link_plugin.h"

namespace mervalo::shell {
namespace {

using Arguments = std::vector<std::string>;
using nlohmann::ordered_json;

class DeepLinkHandOffTest : public ::testing::Test {
protected:
    // The window's get_current answer.
    ordered_json ask(std::string_view caller = "main")
    {
        ordered_json reply;
        nlohmann::json const args = nlohmann::json::object();
        m_links.run_command({ caller, "deep-link", "get_current", args }, [&](ordered_json answer) { reply = std::move(answer); });
        return reply;
    }

    // The argument lists the pages heard as second launches, in order.
    std::vector<ordered_json> heard() const
    {
        std::vector<ordered_json> lists;
        for (auto const& emitted : m_shell.emitted()) {
            EXPECT_EQ(emitted.event, "mervalo://second-instance");
            lists.push_back(emitted.payload);
        }
        return lists;
    }

    test::FakeShell m_shell;
    Arguments const m_launch { "/usr/bin/mervalo", "--autostart", "MERVALO://meeting/7f0e" };
    DeepLinkHandOff m_links { m_shell, m_launch };
};

Arguments const kMeeting { "/usr/bin/mervalo", "mervalo://meeting/11" };
Arguments const kSignIn { "/usr/bin/mervalo", "mervalo://auth/callback?code=c&state=s" };

TEST_F(DeepLinkHandOffTest, SecondLaunchesBeforeTheMainPageAsksAreKeptAndSentOnceAfterItsAnswer)
{
    m_links.hand_over(kMeeting);
    m_links.hand_over(kSignIn);
    EXPECT_TRUE(heard().empty()) << "nobody listens yet";

    EXPECT_EQ(ask("widget"), commands::ok_reply(ordered_json::array({ "MERVALO://meeting/7f0e" })));
    EXPECT_TRUE(heard().empty()) << "only the main page handles links";

    EXPECT_EQ(ask(), commands::ok_reply(ordered_json::array({ "MERVALO://meeting/7f0e" })))
        << "the launch's own links only: kept launches stay second launches, each its own list";
    EXPECT_EQ(heard(), (std::vector<ordered_json> { kMeeting, kSignIn })) << "in the order they came, unchanged";

    m_shell.clear();
    EXPECT_EQ(ask(), commands::ok_reply(ordered_json::array({ "MERVALO://meeting/7f0e" })));
    EXPECT_TRUE(heard().empty()) << "a reloaded page is not handed the kept launches again";
}

TEST_F(DeepLinkHandOffTest, SecondLaunchesAfterTheMainPageAskedAreSentAtOnceAndNotKept)
{
    (void)ask();
    m_links.hand_over(kMeeting);
    EXPECT_EQ(heard(), (std::vector<ordered_json> { kMeeting }));

    m_shell.clear();
    (void)ask();
    EXPECT_TRUE(heard().empty()) << "nothing twice";
}

TEST(DeepLinkHandOff, ALaunchWithoutLinksAnswersNull)
{
    test::FakeShell shell;
    Arguments const launch { "/usr/bin/mervalo", "--autostart", "https://mervalo.co.il/", "mervalo" };
    DeepLinkHandOff links { shell, launch };
    nlohmann::json const args = nlohmann::json::object();
    ordered_json current;
    links.run_command({ "main", "deep-link", "get_current", args }, [&](ordered_json reply) { current = std::move(reply); });
    EXPECT_EQ(current, commands::ok_reply(nullptr));
}

}
}
