/*
 * Covers the update service as built for an unpackaged program, and the marker that records
 * install attempts. The service has to answer unavailable to checks and installs without emitting
 * a status or asking the probe, while its gate still lets recordings start. The marker is tested
 * in two layers: a store that keeps its text in the settings, and a parser that yields a marker or
 * nothing.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_info.h"
#include "db/database.h"
#include "db/settings.h"
#include "fakes/fake_shell.h"
#include "store_update/install_marker.h"
#include "store_update/service.h"
#include "support/temp_dir.h"

namespace mervalo::store_update {
namespace {

class StoreUpdateServiceTest : public ::testing::Test {
protected:
    test::TempDir m_data;
    // Opened inside m_data, so it is declared after it; members are destroyed in reverse, which
    // drops this reference before the directory object goes.
    std::shared_ptr<db::SharedDatabase> m_db = db::open_database(m_data / db::kDatabaseFileName).value();
    test::FakeShell m_shell;
};

TEST_F(StoreUpdateServiceTest, ThisBuildIsNeverPackaged)
{
    bool probed = false;
    // The probe assigns and returns true, so a single call to it would leave a trace for the check
    // below.
    auto const service = build_store_update_service(m_data.path(), m_db, m_shell, [&] { return probed = true; }, [] { });
    service->start();

    EXPECT_FALSE(service->is_packaged());
    EXPECT_EQ(service->current_version(), kAppVersion);
    EXPECT_EQ(service->run_check(), unavailable_status());
    EXPECT_EQ(service->run_install(InstallTrigger::User, 0, false), StoreInstallOutcome::Unavailable);
    EXPECT_EQ(service->auto_install_decision({ .seconds_since_start = 1e6 }), StoreInstallOutcome::Unavailable);
    EXPECT_TRUE(m_shell.emitted().empty()) << "the status never changes";
    EXPECT_FALSE(probed);
    // A recording start still passes the gate.
    EXPECT_TRUE(service->install_gate().hold_for_recording_start().has_value());
}

TEST_F(StoreUpdateServiceTest, MarkerLivesInTheSettings)
{
    SettingsInstallMarkerStore store(m_db);
    EXPECT_EQ(store.get(), std::nullopt);
    store.save(R"({"from":"1.0.0","attempts":1,"first_at":5})");
    // Read past the store, straight from the database, to pin both the key and the unchanged text.
    EXPECT_EQ(db::read_setting(*m_db, kInstallMarkerSetting).value(), R"({"from":"1.0.0","attempts":1,"first_at":5})");
    store.clear();
    EXPECT_EQ(store.get(), std::nullopt);
    store.clear(); // clearing nothing is no failure
}

TEST(InstallMarker, ReadsOnlyItsOwnForm)
{
    InstallMarker const marker { "1.4.0", 3, 1'767'225'600 };
    EXPECT_EQ(install_marker_text(marker), R"({"from":"1.4.0","attempts":3,"first_at":1767225600})");
    EXPECT_EQ(parse_install_marker(install_marker_text(marker)), marker);
    // A negative time is accepted, unlike the negative attempts count below.
    EXPECT_EQ(parse_install_marker(R"({"from":"1.4.0","attempts":1,"first_at":-5})")->first_at, -5);

    // Besides malformed text, these cover a missing field, a wrong type and numbers that don't
    // fit. 4294967296 is 2^32, one more than 32 unsigned bits hold, so it must be refused rather
    // than wrap to 0; 1.5 must not be cut to 1.
    for (std::string_view bad : { "", "not json", "[]", R"({"from":"1.4.0","attempts":1})", R"({"from":1,"attempts":1,"first_at":0})",
             R"({"from":"1.4.0","attempts":-1,"first_at":0})", R"({"from":"1.4.0","attempts":4294967296,"first_at":0})",
             R"({"from":"1.4.0","attempts":1.5,"first_at":0})" }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_install_marker(bad), std::nullopt);
    }
}

}
}
