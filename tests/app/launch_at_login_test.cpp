/*
 * Exercises turning launch at login on and off against real files in a temporary folder. The
 * fixture's map stands in for the process environment and points the config and home folders into
 * that temporary folder. Tests call set_launch_at_login with it and a LoginItem, then inspect the
 * entry file, the answer of launch_at_login_enabled, or both. Those that need other folders change
 * the map first.
 */
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "app/launch_at_login.h"
#include "support/temp_dir.h"

namespace mervalo::app {
namespace {

LoginItem const kInstalled { "/usr/bin/mervalo" };

class LaunchAtLogin : public ::testing::Test {
protected:
    // The lambda holds the fixture's this pointer and reads the map when called, so later edits to
    // m_variables are seen and the lambda must not outlive the fixture.
    Environment environment() const
    {
        return [this](std::string_view name) -> std::optional<std::string> {
            auto const it = m_variables.find(std::string(name));
            return it == m_variables.end() ? std::nullopt : std::optional(it->second);
        };
    }

    // A file that can't be opened reads as empty text, so a missing entry shows up as a failed
    // content check.
    static std::string read(std::filesystem::path const& file)
    {
        std::ostringstream text;
        text << std::ifstream(file).rdbuf();
        return text.str();
    }

    // Must stay declared before m_variables, whose initialiser builds paths from it: members are
    // initialised in declaration order.
    test::TempDir m_folder;
    std::map<std::string, std::string> m_variables { { "XDG_CONFIG_HOME", (m_folder / "config").string() },
        { "HOME", (m_folder / "home").string() } };
};

TEST_F(LaunchAtLogin, EnablingWritesTheAutostartEntryAndDisablingRemovesIt)
{
    auto const entry = m_folder / "config" / "autostart" / "mervalo.desktop";
    EXPECT_FALSE(launch_at_login_enabled(environment(), kInstalled));

    ASSERT_TRUE(set_launch_at_login(environment(), { "/opt/Mervalo Beta/bin/mervalo" }, true));
    // The entry was written for another program path than kInstalled has, and it still counts as
    // enabled.
    EXPECT_TRUE(launch_at_login_enabled(environment(), kInstalled));
    auto const text = read(entry);
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    // The newlines at both ends make the match cover the whole Exec line, so extra arguments would
    // fail it.
    EXPECT_NE(text.find("\nExec=\"/opt/Mervalo Beta/bin/mervalo\" --autostart\n"), std::string::npos)
        << "a path with a blank stays one argument";

    ASSERT_TRUE(set_launch_at_login(environment(), { "/usr/bin/mervalo" }, true)) << "enabling twice rewrites the entry";
    EXPECT_NE(read(entry).find("\nExec=\"/usr/bin/mervalo\" --autostart\n"), std::string::npos);

    ASSERT_TRUE(set_launch_at_login(environment(), { "/usr/bin/mervalo" }, false));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(launch_at_login_enabled(environment(), kInstalled));
    EXPECT_TRUE(set_launch_at_login(environment(), { "/usr/bin/mervalo" }, false)) << "disabling what is off succeeds";
}

TEST_F(LaunchAtLogin, AnItemWithItsOwnDataFolderKeepsToItsOwnEntry)
{
    auto const installed_entry = m_folder / "config" / "autostart" / "mervalo.desktop";
    std::filesystem::create_directories(installed_entry.parent_path());
    // The text is only a marker: finding it unchanged at the end shows that switching the
    // development item on and off left this file alone.
    std::ofstream(installed_entry) << "the installed program's entry";
    // The second value is the item's own data folder. It selects the separate
    // mervalo-development.desktop entry and is handed to the program through env on the Exec line.
    LoginItem const development { "/src/mervalo/build/dev-run/src/shell/mervalo", "/src/mervalo/build/dev-run/data" };

    EXPECT_FALSE(launch_at_login_enabled(environment(), development)) << "the installed program's entry is not this one";
    ASSERT_TRUE(set_launch_at_login(environment(), development, true));
    EXPECT_TRUE(launch_at_login_enabled(environment(), development));
    EXPECT_NE(read(m_folder / "config" / "autostart" / "mervalo-development.desktop")
                  .find("\nExec=env \"MERVALO_DATA_DIR=/src/mervalo/build/dev-run/data\" \"/src/mervalo/build/dev-run/src/shell/mervalo\" --autostart\n"),
        std::string::npos);

    ASSERT_TRUE(set_launch_at_login(environment(), development, false));
    EXPECT_FALSE(launch_at_login_enabled(environment(), development));
    EXPECT_EQ(read(installed_entry), "the installed program's entry");
}

TEST_F(LaunchAtLogin, ShellCharactersInThePathAreEscaped)
{
    // The path holds a double quote, a dollar sign, a backtick and a backslash; each must gain one
    // backslash inside the quoted argument.
    ASSERT_TRUE(set_launch_at_login(environment(), { R"(/opt/a"b$c`d\e/mervalo)" }, true));
    EXPECT_NE(read(m_folder / "config" / "autostart" / "mervalo.desktop").find(R"(Exec="/opt/a\"b\$c\`d\\e/mervalo" --autostart)"),
        std::string::npos);
}

TEST_F(LaunchAtLogin, WithoutAnAbsoluteConfigFolderTheHomeFolderIsUsed)
{
    // A relative value is passed over as if unset, so the entry lands under .config in the home
    // folder.
    m_variables["XDG_CONFIG_HOME"] = "relative/config";
    ASSERT_TRUE(set_launch_at_login(environment(), { "/usr/bin/mervalo" }, true));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "home" / ".config" / "autostart" / "mervalo.desktop"));
    EXPECT_TRUE(launch_at_login_enabled(environment(), kInstalled));
}

TEST_F(LaunchAtLogin, WithoutAnyFolderItFailsAsStorage)
{
    // With neither variable set there is no folder to derive: enabling reports an error, while the
    // query simply answers false.
    m_variables.clear();
    auto const result = set_launch_at_login(environment(), { "/usr/bin/mervalo" }, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(error_code(result.error()), "storage_failure");
    EXPECT_FALSE(launch_at_login_enabled(environment(), kInstalled));
}

}
}
