/*
 * Runs the settings and meeting cache commands through a command harness and checks both the
 * replies and the rows they leave. Plain settings are stored as text, while secure ones land under
 * an "auth." prefix in an encrypted column and are refused by the plain commands. A cache write
 * replaces the whole list or, when refused, leaves the earlier one in place.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/command_harness.h"

namespace mervalo::commands {
namespace {

TEST(SettingsCommands, PlainSettingsRoundTripAndSecureKeysAreRefused)
{
    test::CommandHarness m;
    EXPECT_EQ(m.value("get_setting", { { "key", "themePreference" } }), nullptr);
    m.value("set_setting", { { "key", "themePreference" }, { "value", "dark" } });
    EXPECT_EQ(m.value("get_setting", { { "key", "themePreference" } }), "dark");

    auto const refused = m.call("set_setting", { { "key", "auth.session" }, { "value", "token" } });
    EXPECT_EQ(refused["error"]["code"], "internal");
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM app_settings WHERE key = 'auth.session'"), 0);
}

TEST(SettingsCommands, SecureValuesAreSealedInTheDatabase)
{
    test::CommandHarness m;
    // The longest value accepted; one more byte is refused further down.
    std::string const largest(32'768, 'v');
    m.value("set_secure_auth_setting", { { "key", "session" }, { "value", largest } });
    EXPECT_EQ(m.value("get_secure_auth_setting", { { "key", "session" } }), largest);
    // The plain column stays NULL, and the sealed blob is 28 bytes longer than the value, so
    // 32,768 bytes take up 32,796.
    EXPECT_EQ(m.text("SELECT value FROM app_settings WHERE key = 'auth.session'"), "NULL");
    EXPECT_EQ(m.count("SELECT length(encrypted_value) FROM app_settings WHERE key = 'auth.session'"), 32'768 + 28);
    EXPECT_EQ(m.call("get_setting", { { "key", "auth.session" } })["error"]["code"], "database_failure");

    EXPECT_EQ(m.call("set_secure_auth_setting", { { "key", "session" }, { "value", largest + "v" } })["error"]["code"], "internal");

    // Forty zero bytes stand in for a damaged blob: the read has to fail as an encryption error
    // and not hand back garbage.
    m.sql("UPDATE app_settings SET encrypted_value = zeroblob(40) WHERE key = 'auth.session'");
    EXPECT_EQ(m.call("get_secure_auth_setting", { { "key", "session" } })["error"]["code"], "encryption_failure");

    m.value("delete_secure_auth_setting", { { "key", "session" } });
    // Deleting a key that was never stored is expected to go through just like deleting one that
    // was.
    m.value("delete_secure_auth_setting", { { "key", "never-set" } });
    EXPECT_EQ(m.value("get_secure_auth_setting", { { "key", "session" } }), nullptr);
}

TEST(SettingsCommands, SecureKeyRule)
{
    struct Case {
        std::string_view why;
        std::string key;
        bool accepted;
    };
    Case const cases[] = {
        { "200 printable bytes", std::string(200, 'k'), true },
        { "201 bytes", std::string(201, 'k'), false },
        { "empty", "", false },
        { "a blank", "a b", false },
        { "a byte above ASCII", "מפתח", false },
        { "punctuation is printable", "sb-xyz-auth-token.0", true },
    };
    test::CommandHarness m;
    for (auto const& row : cases) {
        SCOPED_TRACE(row.why);
        auto const reply = m.call("set_secure_auth_setting", { { "key", row.key }, { "value", "v" } });
        EXPECT_EQ(reply["ok"], row.accepted) << reply.dump();
        if (!row.accepted) {
            EXPECT_EQ(reply["error"]["code"], "internal");
        }
    }
}

nlohmann::json meeting(std::string id, std::optional<std::string> started_at)
{
    nlohmann::json entry = { { "meeting_id", std::move(id) }, { "title", "פגישה" }, { "status", "ready" }, { "duration_seconds", 60 },
        { "audio_available", true } };
    // Without a start time the member is left out altogether, not sent as null.
    if (started_at)
        entry["started_at"] = *started_at;
    return entry;
}

TEST(SettingsCommands, MeetingCacheIsReplacedWholeAndListedNewestFirst)
{
    test::CommandHarness m;
    auto const a = Uuid::random().to_string();
    auto const b = Uuid::random().to_string();
    auto const c = Uuid::random().to_string();
    m.value("cache_meetings", { { "meetings", { meeting(a, "2026-01-01"), meeting(b, std::nullopt), meeting(c, "2026-02-01") } } });

    auto const listed = m.value("cached_meetings");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["meeting_id"], c);
    EXPECT_EQ(listed[1]["meeting_id"], a);
    EXPECT_EQ(listed[2]["meeting_id"], b);
    // Comparing the dumped text also pins the order of the members, and shows that those the input
    // left out come back as null.
    EXPECT_EQ(listed[2].dump(), fmt::format(R"({{"meeting_id":"{}","title":"פגישה","entity_name":null,"status":"ready","started_at":null,)"
                                            R"("duration_seconds":60,"cached_summary":null,"audio_available":true,"local_session_id":null}})",
                                    b));
    EXPECT_EQ(m.value("cached_meetings", { { "limit", 0 } }).dump(), "[]");

    // The same id twice breaks the write after the old list would have been replaced, so the three
    // earlier meetings still being there shows that nothing of it was kept.
    auto const duplicate = m.call("cache_meetings", { { "meetings", { meeting(a, std::nullopt), meeting(a, std::nullopt) } } });
    EXPECT_EQ(duplicate["error"]["code"], "database_failure");
    EXPECT_EQ(m.value("cached_meetings").size(), 3u);

    // An empty list is a valid replacement and clears the cache.
    m.value("cache_meetings", { { "meetings", nlohmann::json::array() } });
    EXPECT_EQ(m.value("cached_meetings").dump(), "[]");
}

}
}
