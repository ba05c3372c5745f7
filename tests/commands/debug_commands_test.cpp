/*
 * Checks how messages from a page become lines of the log file, first through the whole chain and
 * then through the text rule alone. The first test opens the console, appends two messages, closes
 * it and reads the file named in the open reply; the second feeds single messages to the function
 * that escapes and redacts them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "commands/debug_commands.h"
#include "support/command_harness.h"

namespace mervalo::commands {
namespace {

// A missing file gives an empty list, which the caller's line count then reports.
std::vector<std::string> lines_of(std::filesystem::path const& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(DebugConsole, PageLinesReachTheLogFileAsSingleRedactedLines)
{
    test::CommandHarness harness;
    auto const& data = harness.data;
    auto const& shell = harness.shell;
    auto const call = [&](std::string_view name, nlohmann::json const& args) { return harness.call(name, args); };

    ::testing::internal::CaptureStderr();
    auto const opened = call("open_debug_console", nlohmann::json::object());
    auto const appended = call("append_debug_log", { { "message", "first\nforged code=abc&x=1" } });
    auto const empty = call("append_debug_log", { { "message", "" } });
    auto const closed = call("close_debug_console", nlohmann::json::object());
    (void)::testing::internal::GetCapturedStderr();

    // Asserted first, because the path is read from this reply.
    ASSERT_EQ(opened["ok"], true);
    std::string const path = opened["value"];
    EXPECT_TRUE(path.starts_with((data / "logs").string()));
    // The dumped text is compared so that the order of the keys and the explicit null are fixed as
    // well.
    EXPECT_EQ(appended.dump(), R"({"ok":true,"value":null})");
    EXPECT_EQ(empty.dump(), R"({"ok":true,"value":null})");
    EXPECT_EQ(closed.dump(), R"({"ok":true,"value":null})");
    EXPECT_EQ(shell.window_operations(), (std::vector<std::string> { "open_devtools main", "close_devtools main" }));

    auto const lines = lines_of(path);
    // One start line, two lines for opening, one for each message, the empty one included, and one
    // for closing. A raw line feed in the first message would make seven.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[0].starts_with("==== file logging started "));
    EXPECT_TRUE(lines[1].starts_with("==== debug console opened "));
    EXPECT_EQ(lines[2], "log_file=" + path);
    EXPECT_TRUE(lines[3].ends_with("  first\\nforged code=[redacted]&x=1")) << lines[3];
    // The ending alone would allow extra text in front. The equal length leaves room only for a
    // 12-character time and two spaces.
    EXPECT_EQ(lines[3].size(), std::string("00:00:00.000  first\\nforged code=[redacted]&x=1").size());
    EXPECT_TRUE(lines[4].ends_with("  ")) << lines[4];
    EXPECT_EQ(lines[4].size(), std::string("00:00:00.000  ").size());
    EXPECT_EQ(lines[5], "==== debug console closed ====");
}

TEST(DebugConsole, LineTextEscapesBreaksAndHidesCredentials)
{
    struct Case {
        std::string_view why;
        std::string_view message;
        std::string_view line;
    };
    // A line break becomes a visible backslash and letter, so one message stays one line. A hidden
    // value ends at '&', so the parameters after it remain readable.
    Case const cases[] = {
        { "plain text is kept", "render error at /meetings", "render error at /meetings" },
        { "a line feed cannot start a forged line", "a\n12:00:00.000  forged", "a\\n12:00:00.000  forged" },
        { "carriage returns too", "a\r\nb", "a\\r\\nb" },
        { "tokens are hidden", "callback #access_token=t1&refresh_token=t2", "callback #access_token=[redacted]&refresh_token=[redacted]" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(debug_log_line_text(row.message), row.line);
    }
}

}
}
