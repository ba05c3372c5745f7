#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "log/log_file.h"
#include "support/temp_dir.h"

namespace mervalo::log {
namespace {

using namespace std::chrono;

// A fixed zone three hours east of UTC, written so that no zone database is needed.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (char const* zone = std::getenv("TZ"))
            m_saved_zone = zone;
        ::setenv("TZ", "UTC-3", 1);
        ::tzset();
    }
    void TearDown() override
    {
        if (m_saved_zone)
            ::setenv("TZ", m_saved_zone->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    static LogFile::WallClock fixed(sys_time<milliseconds> at)
    {
        return [at] { return system_clock::time_point(at); };
    }

    static std::vector<std::string> lines_of(std::filesystem::path const& file)
    {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    test::TempDir m_data;

private:
    std::optional<std::string> m_saved_zone;
};

// 22:30:05.042 UTC on the 30th of April is 01:30:05.042 on the first of May, three hours east.
constexpr auto kLateEvening = sys_days { 2026y / April / 30 } + 22h + 30min + 5s + 42ms;

TEST_F(LogFileTest, NamesTheFileByLocalDateAndWritesTimedLines)
{
    LogFile file(fixed(kLateEvening));
    ::testing::internal::CaptureStderr();
    auto const path = file.ensure_open(m_data.path());
    file.append(m_data.path(), "process_start pid=1");
    std::string const echoed = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, (m_data / "logs" / "mervalo-20260501.log").string());
    auto const lines = lines_of(*path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "==== file logging started 2026-05-01T01:30:05.042+03:00 ====");
    EXPECT_EQ(lines[1], "01:30:05.042  process_start pid=1");
    EXPECT_EQ(echoed, "[mervalo] " + lines[0] + "\n[mervalo] " + lines[1] + "\n");
}

TEST_F(LogFileTest, TwoRunsOfOneDayShareTheFile)
{
    for (auto message : { "first run", "second run" }) {
        LogFile run(fixed(kLateEvening));
        ::testing::internal::CaptureStderr();
        run.append(m_data.path(), message);
        (void)::testing::internal::GetCapturedStderr();
    }
    auto const lines = lines_of(m_data / "logs" / "mervalo-20260501.log");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("==== file logging started"));
    EXPECT_TRUE(lines[1].ends_with("  first run"));
    EXPECT_TRUE(lines[2].starts_with("==== file logging started"));
    EXPECT_TRUE(lines[3].ends_with("  second run"));
}

TEST_F(LogFileTest, FolderAndFileArePrivate)
{
    LogFile file(fixed(kLateEvening));
    ::testing::internal::CaptureStderr();
    auto const path = file.ensure_open(m_data / "fresh");
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(path.has_value());
    struct stat folder {};
    struct stat log {};
    ASSERT_EQ(::stat((m_data / "fresh" / "logs").c_str(), &folder), 0);
    ASSERT_EQ(::stat(path->c_str(), &log), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(log.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, AFolderThatIsAFileFailsAndLinesStillReachStderr)
{
    std::ofstream(m_data / "logs") << "not a folder";
    LogFile file(fixed(kLateEvening));
    ::testing::internal::CaptureStderr();
    auto const path = file.ensure_open(m_data.path());
    file.append(m_data.path(), "still visible");
    std::string const echoed = ::testing::internal::GetCapturedStderr();

    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().kind(), ErrorKind::Storage);
    EXPECT_NE(echoed.find("[mervalo] 01:30:05.042  still visible\n"), std::string::npos);
}

TEST_F(LogFileTest, ConcurrentFirstCallsOpenTheFileOnce)
{
    LogFile file(fixed(kLateEvening));
    ::testing::internal::CaptureStderr();
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { (void)file.ensure_open(m_data.path()); });
    threads.clear();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_of(m_data / "logs" / "mervalo-20260501.log").size(), 1u);
}

}
}
