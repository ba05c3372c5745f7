/*
 * Covers storing, replacing, reading and deleting settings, and how a row holding a sealed value
 * behaves under plain reads and writes. Most reads go through a fixture helper that reports a
 * database error and leaves the test with a plain optional. Raw SQL supplies old timestamps and
 * sealed values.
 */
#include <gtest/gtest.h>

#include "database_fixture.h"
#include "db/settings.h"

namespace mervalo::db::test {
namespace {

class SettingsTest : public DatabaseTest {
protected:
    std::optional<std::string> read(std::string_view key)
    {
        auto const value = read_setting(database(), key);
        EXPECT_TRUE(value.has_value()) << value.error().text();
        // After a failed read the helper returns empty, as for a missing key; the expectation
        // above has already marked the test as failed.
        return value.value_or(std::nullopt);
    }
};

TEST_F(SettingsTest, ReadWriteAndDelete)
{
    EXPECT_EQ(read("general.autostart"), std::nullopt);

    ASSERT_TRUE(upsert_setting(database(), "general.autostart", "").has_value());
    // An empty text is a stored value and must not read as a missing key.
    EXPECT_EQ(read("general.autostart"), "");

    // Backdating the row lets the later comparison show that replacing a value also renews its
    // time.
    execute("UPDATE app_settings SET updated_at = '2000-01-01 00:00:00'");
    ASSERT_TRUE(upsert_setting(database(), "general.autostart", "false").has_value());
    EXPECT_EQ(read("general.autostart"), "false");
    EXPECT_EQ(query("SELECT COUNT(*) FROM app_settings"), "1");
    EXPECT_EQ(query("SELECT updated_at > '2000-01-01 00:00:00' FROM app_settings"), "1");

    // Keys are exact texts.
    EXPECT_EQ(read("General.autostart"), std::nullopt);

    ASSERT_TRUE(delete_setting(database(), "general.autostart").has_value());
    EXPECT_EQ(read("general.autostart"), std::nullopt);
    EXPECT_TRUE(delete_setting(database(), "general.autostart").has_value());
}

TEST_F(SettingsTest, SecureSettingRows)
{
    execute("INSERT INTO app_settings (key, value, encrypted_value) VALUES ('auth.session', NULL, x'0102')");

    // The row exists but has no plain value. Reading it is an error, so a caller cannot mistake it
    // for a setting that was never stored.
    auto const plain = read_setting(database(), "auth.session");
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(error_code(plain.error()), "database_failure");

    // A plain write beside a sealed value keeps the sealed value.
    ASSERT_TRUE(upsert_setting(database(), "auth.session", "plain").has_value());
    EXPECT_EQ(query("SELECT value || ' ' || hex(encrypted_value) FROM app_settings WHERE key = 'auth.session'"), "plain 0102");
}

}
}
