#include <gtest/gtest.h>

#include "log/log.h"

namespace mervalo::log {
namespace {

struct FilterCase {
    std::string_view why;
    std::string_view directives;
    std::string_view target;
    Level level;
    bool enabled;
};

constexpr FilterCase kFilterCases[] = {
    { "our module passes info by prefix", kDefaultDirectives, "mervalo_lib::recorder", Level::Info, true },
    { "our module hides debug", kDefaultDirectives, "mervalo_lib::recorder", Level::Debug, false },
    { "the shell hides info", kDefaultDirectives, kShellTarget, Level::Info, false },
    { "the shell shows warnings", kDefaultDirectives, kShellTarget, Level::Warn, true },
    { "a library hides info", kDefaultDirectives, "libsoup", Level::Info, false },
    { "the longest prefix wins", "mervalo=info,mervalo_lib::audio=debug", "mervalo_lib::audio::mic", Level::Debug, true },
    { "the longest prefix wins, whatever the order", "mervalo_lib::audio=debug,mervalo=warn", "mervalo_lib::audio", Level::Debug, true },
    { "a shorter match does not lower it", "mervalo_lib::audio=debug,mervalo=warn", "mervalo_lib::db", Level::Info, false },
    { "a bare level for everything", "debug", "anything", Level::Debug, true },
    { "off silences", "off", "mervalo_lib", Level::Error, false },
    { "no default: unnamed targets are silent", "mervalo=trace", "shell", Level::Error, false },
    { "levels ignore case", "mervalo=INFO", "mervalo_lib", Level::Info, true },
};

TEST(ConsoleFilter, MatchesTargetsByLongestPrefix)
{
    for (auto const& row : kFilterCases) {
        SCOPED_TRACE(row.why);
        auto const filter = Filter::parse(row.directives);
        ASSERT_TRUE(filter.has_value());
        EXPECT_EQ(filter->enabled(row.target, row.level), row.enabled);
    }
}

TEST(ConsoleFilter, UnparsableDirectivesAreRefused)
{
    for (std::string_view text : { "", "loud", "mervalo=loud", "=info", " , " }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Filter::parse(text).has_value());
    }
}

TEST(ConsoleFilter, EnvironmentFallsBackToTheDefault)
{
    ::setenv("SPDLOG_LEVEL", "not a filter", 1);
    auto const filter = Filter::from_environment();
    ::unsetenv("SPDLOG_LEVEL");
    EXPECT_TRUE(filter.enabled("mervalo_lib", Level::Info));
    EXPECT_FALSE(filter.enabled(kShellTarget, Level::Info));
}

TEST(ConsoleColour, OnlyANonEmptyNoColorTurnsColoursOff)
{
    ::setenv("NO_COLOR", "", 1);
    EXPECT_EQ(colour_from_environment(), Colour::Auto);
    ::setenv("NO_COLOR", "1", 1);
    EXPECT_EQ(colour_from_environment(), Colour::Never);
    ::unsetenv("NO_COLOR");
    EXPECT_EQ(colour_from_environment(), Colour::Auto);
}

}
}
