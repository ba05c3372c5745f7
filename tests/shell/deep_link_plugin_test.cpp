// The deep links that reach the main page: the launch's own, and those of second launches that
// come while the page is loading, the first time or again, when an event would be heard by nobody.

#include <gtest/gtest.h>

#include "fakes/fake_shell.h"
#include "shell/deep_link_plugin.h"

namespace mervalo::shell {
namespace {

using Arguments = std::vector<std::string>;
using nlohmann::ordered_json;

Arguments const kLaunch { "/usr/bin/mervalo", "--autostart", "MERVALO://meeting/7f0e" };
Arguments const kMeeting { "/usr/bin/mervalo", "mervalo://meeting/11" };
Arguments const kSignIn { "/usr/bin/mervalo", "mervalo://auth/callback?code=c&state=s" };
ordered_json const kLaunchLinks = commands::ok_reply(ordered_json::array({ "MERVALO://meeting/7f0e" }));

// The hand-off between the shell and the windows' pages.
class Pages {
public:
    explicit Pages(Arguments const& launch = kLaunch)
        : m_links(m_shell, launch)
    {
    }

    DeepLinkHandOff& links() { return m_links; }
    void clear() { m_shell.clear(); }

    // The window's get_current answer.
    ordered_json ask(std::string_view caller = "main")
    {
        ordered_json reply;
        nlohmann::json const args = nlohmann::json::object();
        m_links.run_command({ caller, "deep-link", "get_current", args }, [&](ordered_json answer) {
            reply = std::move(answer);
            m_heard_at_answer = m_shell.emitted().size();
        });
        return reply;
    }

    // How many second launches the pages had heard when the last answer came.
    std::size_t heard_at_answer() const { return m_heard_at_answer; }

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

private:
    test::FakeShell m_shell;
    DeepLinkHandOff m_links;
    std::size_t m_heard_at_answer = 0;
};

// What happens to the hand-off, in order: the main page starts loading, a second launch comes,
// or a window asks for its links.
enum class Step { MainPageLoads, Meeting, SignIn, WidgetAsks, MainPageAsks };

TEST(DeepLinkHandOff, SecondLaunchesWhileTheMainPageLoadsAreKeptAndSentOnceAfterItsAnswer)
{
    using enum Step;
    struct Row {
        std::string_view why;
        std::vector<Step> before; // then the main page asks
        std::vector<Arguments> kept;
    };
    Row const rows[] = {
        { "the first load", { MainPageLoads, Meeting, SignIn, WidgetAsks }, { kMeeting, kSignIn } },
        { "launches before the first load starts", { Meeting, SignIn }, { kMeeting, kSignIn } },
        { "a reload", { MainPageAsks, MainPageLoads, Meeting, SignIn, WidgetAsks }, { kMeeting, kSignIn } },
        { "a reload before the first load asked", { Meeting, MainPageLoads, SignIn }, { kMeeting, kSignIn } },
        { "a reload of a reload", { MainPageAsks, MainPageLoads, Meeting, MainPageLoads, SignIn }, { kMeeting, kSignIn } },
        { "a reload with no launch meanwhile", { MainPageAsks, MainPageLoads, WidgetAsks }, {} },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        Pages pages;
        for (auto const step : row.before) {
            switch (step) {
            case MainPageLoads: pages.links().main_page_loading(); break;
            case Meeting: pages.links().hand_over(kMeeting); break;
            case SignIn: pages.links().hand_over(kSignIn); break;
            case WidgetAsks: EXPECT_EQ(pages.ask("widget"), kLaunchLinks); break;
            case MainPageAsks: EXPECT_EQ(pages.ask(), kLaunchLinks); break;
            }
        }
        EXPECT_TRUE(pages.heard().empty()) << "nobody listens yet, and the widget's asks release nothing";

        EXPECT_EQ(pages.ask(), kLaunchLinks) << "the launch's own links only: kept launches stay second launches";
        EXPECT_EQ(pages.heard_at_answer(), 0u) << "the answer comes first";
        EXPECT_EQ(pages.heard(), std::vector<ordered_json>(row.kept.begin(), row.kept.end()))
            << "each its own list, in the order they came, unchanged";

        pages.clear();
        EXPECT_EQ(pages.ask(), kLaunchLinks);
        EXPECT_TRUE(pages.heard().empty()) << "a page that asks again is not handed the kept launches again";
    }
}

TEST(DeepLinkHandOff, SecondLaunchesAfterTheMainPageAskedAreSentAtOnceAndNotKept)
{
    Pages pages;
    (void)pages.ask();
    pages.links().hand_over(kMeeting);
    EXPECT_EQ(pages.heard(), (std::vector<ordered_json> { kMeeting }));

    pages.clear();
    (void)pages.ask();
    EXPECT_TRUE(pages.heard().empty()) << "nothing twice";
}

TEST(DeepLinkHandOff, ALaunchWithoutLinksAnswersNull)
{
    Pages pages({ "/usr/bin/mervalo", "--autostart", "https://mervalo.co.il/", "mervalo" });
    EXPECT_EQ(pages.ask(), commands::ok_reply(nullptr));
}

}
}
