/*
 * Checks which folder is chosen for the app's data and what a failed start tells the user. The
 * first test runs resolve_data_dir over a table, with a map in place of the process environment,
 * so the machine's own variables don't affect the result. The second compares a whole startup
 * message with its expected text.
 */
#include <map>

#include <gtest/gtest.h>

#include "app/data_folder.h"
#include "app/startup_dialog.h"

namespace mervalo::app {
namespace {

TEST(DataFolder, ResolvesByTheFirstRuleThatNamesAFolder)
{
    struct Row {
        std::string_view why;
        std::map<std::string, std::string> environment;
        std::optional<std::filesystem::path> account_home;
        // None means that resolution must fail with a storage error.
        std::optional<std::string_view> folder;
    };
    Row const rows[] = {
        { "MERVALO_DATA_DIR wins", { { "MERVALO_DATA_DIR", "/srv/m" }, { "XDG_DATA_HOME", "/x" }, { "HOME", "/h" } }, "/a", "/srv/m" },
        { "an empty MERVALO_DATA_DIR names no folder", { { "MERVALO_DATA_DIR", "" }, { "HOME", "/h" } }, std::nullopt, "/h/.local/share/Mervalo" },
        { "XDG_DATA_HOME", { { "XDG_DATA_HOME", "/x" }, { "HOME", "/h" } }, std::nullopt, "/x/Mervalo" },
        { "a relative XDG_DATA_HOME is ignored", { { "XDG_DATA_HOME", "rel" }, { "HOME", "/h" } }, std::nullopt, "/h/.local/share/Mervalo" },
        { "an empty HOME falls to the account's home", { { "HOME", "" } }, "/a", "/a/.local/share/Mervalo" },
        { "no home at all", {}, std::nullopt, std::nullopt },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.why);
        // A variable absent from the map comes back as none and one set to "" as an empty string,
        // so the rows can tell unset from empty.
        auto const folder = resolve_data_dir([&](std::string_view name) -> std::optional<std::string> {
            auto const it = row.environment.find(std::string(name));
            return it == row.environment.end() ? std::nullopt : std::optional(it->second);
        }, row.account_home);
        if (row.folder) {
            // ASSERT rather than EXPECT, because the next line dereferences the result; a failure
            // here also ends the test before the later rows.
            ASSERT_TRUE(folder.has_value());
            EXPECT_EQ(*folder, std::filesystem::path(*row.folder));
        } else {
            ASSERT_FALSE(folder.has_value());
            EXPECT_EQ(folder.error(), AppError::storage("no local app data directory"));
        }
    }
}

TEST(StartupDialog, OtherFailuresGetTheGeneralText)
{
    // The error's own detail does not appear in the message, while the address passed in does.
    EXPECT_EQ(startup_failure_message(AppError::database("file is not a database"), "help@example.com"),
        "קרתה תקלה בפתיחת הנתונים של מרוולו במחשב הזה.\n\nלחצו על \"ניסיון חוזר\". אם זה חוזר, כתבו לנו: help@example.com");
}

}
}
