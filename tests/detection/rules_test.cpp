/*
 * Pins down how window titles become detection results: whether a title belongs to a platform's
 * meeting, which name is suggested for it, and which key identifies it. Most tests walk a table
 * whose rows hold a reason, the input and the expected answer, and put the reason in the failure
 * trace. The expected values come in near-miss pairs, so loosening or tightening a rule breaks one
 * row of the pair. The functions are called directly with literal strings and share no state, so
 * the tests can run in any order.
 */
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "detection/detection_mode.h"
#include "detection/meeting_key.h"
#include "detection/meeting_title.h"
#include "detection/rules.h"

namespace mervalo::detection {
namespace {

using Platform = MeetingPlatform;

// One title checked against one platform's rule. `native` is passed on as the rule's third
// argument: true stands for a window of the desktop client, false for one of a browser. The same
// title can give different answers for the two.
struct RuleCase {
    std::string_view why;
    Platform platform;
    std::string_view title;
    bool native;
    bool matches;
};

// The expected answer can turn on a small part of the title. "meet.google.com/abc-defg-hij"
// matches, while "/landing", "/home" and "/LOOKUP" on the same host do not, so the host alone is
// not enough. Exclusions beat keywords: "Zoom Workplace - Zoom Meeting" contains the matching text
// "Zoom Meeting" and is still refused.
constexpr RuleCase kRuleCases[] = {
    { "meet code between prefix and browser suffix", Platform::GoogleMeet, "Meet - abc-defg-hij - Google Chrome", false, true },
    { "meet address with a meeting path", Platform::GoogleMeet, "meet.google.com/abc-defg-hij", false, true },
    { "meet landing page with a query", Platform::GoogleMeet, "meet.google.com/landing?authuser=0 - Google Chrome", false, false },
    { "meet path ends at a bar", Platform::GoogleMeet, "meet.google.com/home|x", false, false },
    { "meet host without a path segment", Platform::GoogleMeet, "meet.google.com/ - Chromium", false, false },
    { "meet segment in capitals is lower-cased first", Platform::GoogleMeet, "MEET.GOOGLE.COM/LOOKUP", false, false },
    { "meet new tab", Platform::GoogleMeet, "New Tab - abc-defg-hij", false, false },
    { "meet search results", Platform::GoogleMeet, "Google Meet - Google Search - Google Chrome", false, false },
    { "a code needs exactly 3-4-3 letters", Platform::GoogleMeet, "Meet - abc-defg-hij1", false, false },
    { "teams chat is not a meeting", Platform::Teams, "Chat | Microsoft Teams", true, false },
    { "teams meeting with someone", Platform::Teams, "Meeting with Dana | Microsoft Teams", true, true },
    { "teams main window", Platform::Teams, "Microsoft Teams", true, false },
    { "teams join link", Platform::Teams, "teams.microsoft.com/l/meetup-join/19%3a - Google Chrome", false, true },
    { "teams personal meeting link", Platform::Teams, "teams.live.com/meet/9384 - Firefox", false, true },
    { "teams pre-join screen", Platform::Teams, "Microsoft Teams /pre-join", false, true },
    { "teams web address with a Hebrew call title", Platform::Teams, "שיחה עם דנה | teams.microsoft.com", false, true },
    { "an in-call phrase without Teams", Platform::Teams, "Call with the bank", true, false },
    { "teams main window with a call phrase", Platform::Teams, "Microsoft Teams, main window - call with", true, false },
    { "zoom meeting window", Platform::Zoom, "Zoom Meeting", true, true },
    { "zoom web client address", Platform::Zoom, "app.zoom.us/wc/123/join - Google Chrome", false, true },
    { "zoom Hebrew meeting title", Platform::Zoom, "פגישת Zoom", true, true },
    { "zoom excluded by its prefix", Platform::Zoom, "Zoom Workplace - Zoom Meeting", true, false },
    { "zoom update window", Platform::Zoom, "Update available: zoom meeting", true, false },
    { "sharing toolbar counts with the desktop client", Platform::Zoom, "screen sharing toolbar", true, true },
    { "sharing toolbar alone does not count in a browser", Platform::Zoom, "screen sharing toolbar", false, false },
    { "weekly sync alone is nothing", Platform::Zoom, "Weekly sync", true, false },
};

TEST(DetectionRules, WindowTitlesMatchTheirPlatform)
{
    // Expectations do not stop the loop, so one run reports each row that fails, with its reason
    // in the trace.
    for (auto const& c : kRuleCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(match_platform_rule(c.platform, c.title, c.native), c.matches);
    }
}

TEST(DetectionRules, MeetingCodes)
{
    struct Case {
        std::string_view text;
        bool code;
    };
    // Letters of either case pass, but the groups must be 3, 4 and 3 letters long with single
    // dashes and nothing after them. In the last row "ä" is one character but two bytes in UTF-8
    // and no ASCII letter, so it cannot fill a place in the first group.
    constexpr Case kCases[] = {
        { "abc-defg-hij", true },
        { "ABC-DEFG-HIJ", true },
        { "abc-defg-hij1", false },
        { "abc-defg-hi", false },
        { "abc-defg-hij-klm", false },
        { "abc-de1g-hij", false },
        { "abc--defg-hij", false },
        { "", false },
        { "abcdefghij", false },
        { "äbc-defg-hij", false },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looks_like_meeting_code(c.text), c.code);
    }
}

TEST(DetectionRules, ScreenSharingTitles)
{
    // Case is ignored, as the capitals here and in the toolbar's name show. The word "sharing" is
    // not enough by itself: "Sharing is caring" has it and is refused.
    EXPECT_TRUE(is_screen_sharing_title("You are SHARING your screen"));
    EXPECT_TRUE(is_screen_sharing_title("chrome is sharing a tab"));
    EXPECT_TRUE(is_screen_sharing_title("zPSharingToolbar"));
    EXPECT_TRUE(is_screen_sharing_title("אתה מציג עכשיו"));
    EXPECT_FALSE(is_screen_sharing_title("Sharing is caring"));
    EXPECT_FALSE(is_screen_sharing_title(""));
}

TEST(DetectionRules, GenericZoomWindowNames)
{
    // The names are given in lower case. An empty name counts as generic, and "item-0" must match
    // as a whole, since "item-01" below does not. The failing name is streamed into the message
    // because these loops set no trace.
    for (std::string_view name : { "", "zoom", "item-0", "zoom.us", "team chat", "zoom workplace - home", "zoom cloud meetings" })
        EXPECT_TRUE(is_generic_zoom_window_name(name)) << name;
    for (std::string_view name : { "weekly sync", "zoom meeting", "chat with dana", "item-01" })
        EXPECT_FALSE(is_generic_zoom_window_name(name)) << name;
}

TEST(DetectionRules, BrowsersAreNotNativeClients)
{
    // Names are compared as they stand: "chrome" is a browser and "Chrome" is not, so a caller has
    // to lower-case a name before asking.
    EXPECT_TRUE(is_browser_name("chrome"));
    EXPECT_TRUE(is_browser_name("firefox-esr"));
    EXPECT_FALSE(is_browser_name("zoom"));
    EXPECT_FALSE(is_browser_name("Chrome"));
}

TEST(DetectionRules, TableOrderAndFlags)
{
    auto const rules = detection_rules();
    // The size is asserted, not just expected, because the lines below index the table and reading
    // past its end would be undefined.
    ASSERT_EQ(rules.size(), 3u);
    // The order is part of the contract checked here, so moving a rule within the table fails the
    // test even if its contents stay the same.
    EXPECT_EQ(rules[0].platform, Platform::Zoom);
    EXPECT_EQ(rules[1].platform, Platform::GoogleMeet);
    EXPECT_EQ(rules[2].platform, Platform::Teams);
    EXPECT_TRUE(rule_for(Platform::Zoom).supports_process_loopback);
    EXPECT_FALSE(rule_for(Platform::GoogleMeet).supports_process_loopback);
    EXPECT_TRUE(rule_for(Platform::Teams).supports_process_loopback);
    // Adding or removing a strong Zoom keyword means changing this count as well.
    EXPECT_EQ(rule_for(Platform::Zoom).strong_keywords.size(), 6u);
}

// A window title and the meeting name drawn from it. `suggested` is empty when nothing worth
// offering is left after cleaning, which differs from offering an empty name.
struct TitleCase {
    std::string_view why;
    Platform platform;
    std::string_view title;
    std::optional<std::string_view> suggested;
};

// The three strings sit on both sides of the length limit. 118 + 3 gives 121 characters, one too
// many, and the cut form keeps 117 and adds three dots, which makes 120 again. They live at
// namespace scope because the table holds only views of them.
std::string const k121 = std::string(118, 'a') + "bcd";
std::string const k120 = std::string(120, 'x');
std::string const kCut = std::string(117, 'a') + "...";

TEST(SuggestedMeetingTitle, CleansWindowTitles)
{
    // Suffixes come off in a fixed order, browser before Zoom, and the order shows in the results.
    // "Standup - Zoom - Google Chrome" loses both and leaves "Standup". In "Standup - Google
    // Chrome - Zoom" the browser suffix is not at the end when its turn comes, so only " - Zoom"
    // goes.
    TitleCase const cases[] = {
        { "meet code only", Platform::GoogleMeet, "Meet - abc-defg-hij - Google Chrome", std::nullopt },
        { "browser suffix first, then zoom", Platform::Zoom, "Standup - Zoom - Google Chrome", "Standup" },
        { "only the last suffix of the list order", Platform::Zoom, "Standup - Google Chrome - Zoom", "Standup - Google Chrome" },
        { "em dash chrome suffix", Platform::Teams, "Planning \u2014 Google Chrome", "Planning" },
        { "en dash meet prefix", Platform::GoogleMeet, "Meet \u2013 Board review", "Board review" },
        { "direction marks and whitespace", Platform::Teams, "\u200F  Weekly\u2067 \t sync\u2069  ", "Weekly sync" },
        { "listed zoom window keeps its suffix", Platform::Zoom, "Weekly sync - Zoom Meeting", "Weekly sync - Zoom Meeting" },
        { "excluded zoom window", Platform::Zoom, "Zoom Workplace", std::nullopt },
        { "excluded teams window in capitals", Platform::Teams, "CHAT | Microsoft Teams", std::nullopt },
        { "one character left", Platform::Zoom, "x - Zoom", std::nullopt },
        { "two characters are enough", Platform::Zoom, "ab", "ab" },
        { "Hebrew title", Platform::Zoom, "ישיבת צוות - Zoom", "ישיבת צוות" },
        { "121 characters are cut to 120", Platform::Zoom, k121, kCut },
        { "120 characters stay", Platform::Zoom, k120, k120 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto const suggested = suggested_meeting_title(c.platform, c.title);
        // A row without a suggestion becomes an empty optional, so it fails if any title at all
        // comes back.
        EXPECT_EQ(suggested, c.suggested ? std::optional<std::string>(*c.suggested) : std::nullopt);
    }
}

TEST(SuggestedMeetingTitle, CutsLongTitlesBetweenCharactersNotBytes)
{
    // 130 letters of two bytes each make 260 bytes. The expected result keeps 117 letters and adds
    // three dots: 120 characters but 237 bytes. A cut after 117 bytes would keep 58 letters and
    // half of the next, which is broken UTF-8.
    std::string hebrew;
    for (int i = 0; i < 130; ++i)
        hebrew += "א";
    auto const suggested = suggested_meeting_title(Platform::Teams, hebrew);
    // Stops the test on an empty result, which must not be dereferenced below.
    ASSERT_TRUE(suggested);
    std::string expected;
    for (int i = 0; i < 117; ++i)
        expected += "א";
    EXPECT_EQ(*suggested, expected + "...");
}

// A key is the platform's name, followed by a colon and a code or number when the title holds one.
// A missing title is a valid input and gives the bare name.
struct KeyCase {
    std::string_view why;
    Platform platform;
    std::optional<std::string_view> title;
    std::string_view key;
};

// Separators are dropped from Zoom numbers: "123 456 7890" becomes "1234567890". Nine and ten
// digits are accepted, eight and twelve refused, and a refused number leaves the bare "zoom" and
// no partial key. Meeting codes are not tied to Google Meet, as the Teams row with a code shows.
constexpr KeyCase kKeyCases[] = {
    { "no title", Platform::Zoom, std::nullopt, "zoom" },
    { "meet code", Platform::GoogleMeet, "Meet - abc-defg-hij - Google Chrome", "google_meet:abc-defg-hij" },
    { "code in capitals is lower-cased", Platform::Teams, "Call ABC-DEFG-HIJ", "teams:abc-defg-hij" },
    { "zoom number in groups of 3, 3 and 4", Platform::Zoom, "Zoom Meeting ID: 123 456 7890", "zoom:1234567890" },
    { "zoom number with dashes", Platform::Zoom, "Zoom Meeting 123-456-789", "zoom:123456789" },
    { "eight digits are no zoom number", Platform::Zoom, "Zoom Meeting 1234 5678", "zoom" },
    { "twelve digits are no zoom number", Platform::Zoom, "Zoom Meeting 123456789012", "zoom" },
    { "a digit run ended by a letter", Platform::Zoom, "123456789x", "zoom:123456789" },
    { "zoom numbers count only for zoom", Platform::Teams, "Microsoft Teams call 123 456 7890", "teams" },
    { "listed zoom window without a number", Platform::Zoom, "Weekly sync - Zoom Meeting", "zoom" },
};

TEST(MeetingKey, FromWindowTitles)
{
    for (auto const& c : kKeyCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(meeting_key(c.platform, c.title), c.key);
    }
}

TEST(MeetingKey, MatchingAndMerging)
{
    // `tracked` is the key already held and `candidate` the one just seen. `merged` is compared
    // only when the two match.
    struct Case {
        std::string_view why;
        std::string_view tracked;
        std::string_view candidate;
        bool match;
        std::string_view merged;
    };
    // A bare platform key matches the same platform with a code, and merging keeps the more
    // precise of the two whichever side it is on. Two different codes never match here. For
    // "zoom:" nothing follows the colon, so the whole text is taken as the platform and differs
    // from "zoom".
    constexpr Case kCases[] = {
        { "a key gains a code", "teams", "teams:abc-defg-hij", true, "teams:abc-defg-hij" },
        { "a key never loses its code", "google_meet:abc-defg-hij", "google_meet", true, "google_meet:abc-defg-hij" },
        { "different codes", "zoom:123456789", "zoom:987654321", false, "zoom:123456789" },
        { "different platforms", "zoom", "teams", false, "zoom" },
        { "equal keys", "zoom:1234567890", "zoom:1234567890", true, "zoom:1234567890" },
        { "a trailing colon stays in the platform part", "zoom:", "zoom:123456789", false, "zoom:" },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(meeting_keys_match(c.tracked, c.candidate), c.match);
        if (c.match) {
            EXPECT_EQ(merge_meeting_keys(c.tracked, c.candidate), c.merged);
        }
    }
}

TEST(DetectionMode, ParsesOnlyExactNames)
{
    // Matching is exact, and whatever is not recognized falls back to Ask: another case, a
    // trailing space or an empty string does not switch detection off or make it automatic.
    EXPECT_EQ(parse_detection_mode("automatic"), DetectionMode::Automatic);
    EXPECT_EQ(parse_detection_mode("off"), DetectionMode::Off);
    EXPECT_EQ(parse_detection_mode("ask"), DetectionMode::Ask);
    EXPECT_EQ(parse_detection_mode("Off"), DetectionMode::Ask);
    EXPECT_EQ(parse_detection_mode("automatic "), DetectionMode::Ask);
    EXPECT_EQ(parse_detection_mode(""), DetectionMode::Ask);
}

}
}
