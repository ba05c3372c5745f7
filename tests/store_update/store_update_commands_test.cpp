/*
 * Runs the store update commands by name through the harness and checks the JSON they return. The
 * first two tests replace the service in the harness state before calling anything, so the
 * commands answer from an unpackaged service or from a packaged controller built on fakes. The
 * last test leaves the commands aside and assembles a whole application state, to check that the
 * recorder's state reaches the service's recording_busy answer.
 */
#include <gtest/gtest.h>

#include "app_info.h"
#include "commands/store_update_commands.h"
#include "fakes/store_update_fakes.h"
#include "recorder/recorder.h"
#include "state/app_assembly.h"
#include "store_update/service.h"
#include "support/command_harness.h"

namespace mervalo::commands {
namespace {

using namespace std::chrono_literals;

class StoreUpdateCommandsTest : public ::testing::Test {
protected:
    nlohmann::ordered_json value_of(std::string_view name, nlohmann::json const& args = nlohmann::json::object())
    {
        return m_harness.value(name, args);
    }

    test::CommandHarness m_harness;
    state::AppState& m_state = m_harness.state;
    test::FakeShell& m_shell = m_harness.shell;
};

TEST_F(StoreUpdateCommandsTest, LinuxAnswers)
{
    m_state.store_update = store_update::build_store_update_service(m_state.data_dir, m_state.db, m_shell, [] { return false; }, [] { });
    // Compared as dumped text, so key order and explicit nulls count too. value_of returns
    // ordered_json, which keeps insertion order where plain json would sort the keys.
    constexpr std::string_view kUnavailable
        = R"({"phase":"unavailable","available":false,"mandatory":false,"silentAllowed":null,"reason":"not_packaged","progress":null,"targetVersion":null})";

    EXPECT_EQ(value_of("app_version"), "0.1.52") << "the declared version, which the updater compares too";
    EXPECT_EQ(value_of("is_msix_packaged"), false);
    EXPECT_EQ(value_of("store_update_status").dump(), kUnavailable);
    EXPECT_EQ(value_of("store_update_check_now").dump(), kUnavailable);
    EXPECT_EQ(value_of("install_store_update"), "unavailable");
    EXPECT_EQ(value_of("store_update_try_auto_install", { { "uploading", false }, { "importing", false } }), "unavailable");
    EXPECT_EQ(value_of("store_update_open_store"), false);

    // Uses call instead of value_of because the reply's own ok and message fields are under test.
    // A left-out flag must fail and be named in the message, not pass as false.
    auto const missing = m_harness.call("store_update_try_auto_install", { { "uploading", true } });
    EXPECT_EQ(missing["ok"], false);
    EXPECT_NE(missing["message"].get<std::string>().find("importing"), std::string::npos) << missing.dump();
}

TEST_F(StoreUpdateCommandsTest, AutomaticInstallReadsTheMainWindow)
{
    auto backend = std::make_unique<test::FakeStoreBackend>();
    // Shared, so the test can still advance the time after the controller has taken its copy of
    // the pointer.
    auto clock = std::make_shared<test::FakeClock>();
    m_state.store_update = store_update::StoreUpdateController::create("1.0.0", store_update::Packaging::Packaged,
        {
            .backend = std::move(backend),
            .markers = std::make_unique<test::FakeInstallMarkerStore>(),
            .log = [](std::string_view) { },
            .emit_status = [](store_update::StoreUpdateStatus const&) { },
            .install_hook = [](store_update::InstallHookState) { },
            .recording_busy = [] { return false; },
            .checkpoint_before_install = [] { },
            .clock = clock,
            .sleep = [](std::chrono::seconds) { },
        });
    // Comes first because it brings the controller to ready; the automatic attempts below start
    // from that phase.
    EXPECT_EQ(value_of("store_update_check_now")["phase"], "ready");
    // The sleep hook does nothing, so the test moves the time itself.
    clock->advance(100s);
    nlohmann::json const args = { { "uploading", false }, { "importing", false } };

    m_shell.set_window_state("main", { .visible = true, .minimized = false, .focused = true });
    EXPECT_EQ(value_of("store_update_try_auto_install", args), "deferred") << "the user is at the window";

    // Still marked visible, but minimised and unfocused, which no longer counts as the user being
    // there. The same arguments now install, so the earlier deferral did not use up the update.
    m_shell.set_window_state("main", { .visible = true, .minimized = true, .focused = false });
    EXPECT_EQ(value_of("store_update_try_auto_install", args), "installed");
    EXPECT_EQ(value_of("store_update_status")["phase"], "installed");
}

TEST_F(StoreUpdateCommandsTest, TheApplicationsInstallGateSeesARecordingUntilItIsFinalised)
{
    using enum recorder::RecorderState;
    struct Step {
        recorder::RecorderState to;
        bool busy;
    };
    // One recording's life through every state the recorder can be in; a finalising stop has no
    // active recording any more, and still keeps an install out.
    constexpr Step kLife[] = { { Preparing, true }, { Recording, true }, { Paused, true }, { Finalizing, true }, { Finalized, false } };
    // Built by the real assembly function rather than by hand, so the link between recorder and
    // update service is itself under test.
    auto const assembled = state::build_app_state(m_state.data_dir, m_state.db, m_state.audio_key, m_harness.clock,
        audio::CaptureServices { .backend = m_harness.audio }, m_shell);
    auto& recorder = *assembled->recorder;
    auto const busy = [&] { return assembled->store_update->recording_busy(); };
    EXPECT_FALSE(busy()) << "idle";
    for (auto const& step : kLife) {
        SCOPED_TRACE(recorder::state_name(step.to));
        // Stops the test on a refused transition, since each later step starts from the state
        // reached here.
        ASSERT_TRUE(recorder.set_state(step.to).has_value());
        EXPECT_EQ(busy(), step.busy);
    }
    // Both other endings are entered from Recording. Failed frees the gate, so busy is false;
    // Discarding still counts as busy, so it is true.
    for (auto const end : { Failed, Discarding }) {
        SCOPED_TRACE(recorder::state_name(end));
        // Needed in both rounds: the loop above ends in Finalized, and the first round here ends
        // in Failed.
        recorder.return_to_idle();
        ASSERT_TRUE(recorder.set_state(Preparing).has_value());
        ASSERT_TRUE(recorder.set_state(Recording).has_value());
        ASSERT_TRUE(recorder.set_state(end).has_value());
        EXPECT_EQ(busy(), end == Discarding);
    }
}

}
}
