/*
 * Drives the store update controller through checks, downloads, installs and automatic decisions,
 * with the store, the install marker, the clock and the sleeps all faked. A test builds a
 * controller with make(), sets the answers the fakes shall give, calls the controller and then
 * reads what the callbacks recorded. An install needs a check before it, because run_check is what
 * moves the phase to ready or to needing the user. Some tests act from inside a running store
 * operation, through a hook of the fake store, to meet the controller halfway through its work.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_clock.h"
#include "fakes/store_update_fakes.h"
#include "store_update/controller.h"

namespace mervalo::store_update {
namespace {

using namespace std::chrono_literals;
using State = StorePackageUpdateState;

// The version said to be running. A marker with this version means that an attempt has not
// replaced the program yet, one with another version that it has. Several expected log lines spell
// it out and must change with it.
constexpr std::string_view kVersion = "1.4.0";
// Serves as the store error that is not transient and is therefore reported as StoreError and not
// as Offline.
constexpr std::uint32_t kNotImplemented = 0x80004001;
constexpr std::uint32_t kTransient = 0x80072EFD; // a connection failure of the download stack

// One controller with every part faked, and what each part saw.
class StoreUpdateTest : public ::testing::Test {
protected:
    // Builds a fresh controller, so its failure counts and phase start over. The recorded lists,
    // the recording flag and the clock belong to the fixture and carry on, which is why the loops
    // over cases clear the lists they check.
    std::shared_ptr<StoreUpdateController> make(Packaging packaging = Packaging::Packaged)
    {
        // The fakes move into the controller, so their addresses are taken first. They are valid
        // as long as that controller lives, and a later make() points them at the new fakes.
        auto backend = std::make_unique<test::FakeStoreBackend>();
        auto markers = std::make_unique<test::FakeInstallMarkerStore>();
        m_store = backend.get();
        m_markers = markers.get();
        m_controller = StoreUpdateController::create(std::string(kVersion), packaging,
            {
                .backend = std::move(backend),
                .markers = std::move(markers),
                .log = [this](std::string_view line) { record(m_lines, std::string(line)); },
                .emit_status = [this](StoreUpdateStatus const& status) { record(m_emitted, status); },
                .install_hook = [this](InstallHookState state) { record(m_hook, state); },
                .recording_busy = [this] { return m_recording.load(); },
                .checkpoint_before_install = [this] { ++m_checkpoints; },
                .clock = m_clock,
                .sleep = [this](std::chrono::seconds duration) { record(m_sleeps, duration); },
            });
        return m_controller;
    }

    template <typename T>
    void record(std::vector<T>& list, T value)
    {
        // Once start() has been called, the controller's background loop logs from a thread of its
        // own while the test looks for lines.
        std::lock_guard lock(m_mutex);
        list.push_back(std::move(value));
    }

    // Looks for the whole line, at any position, among those recorded since the list was last
    // cleared.
    bool logged(std::string_view line)
    {
        std::lock_guard lock(m_mutex);
        return std::ranges::count(m_lines, line) > 0;
    }

    // Reads the fake clock, so the seconds written into a marker can be compared exactly and move
    // on when a test advances the clock.
    std::int64_t unix_now() const
    {
        return std::chrono::duration_cast<std::chrono::seconds>(m_clock->wall_now().time_since_epoch()).count();
    }

    // Uses the program's own writer for the text, so the tests do not depend on the marker's
    // format.
    std::string marker(std::string_view from, std::uint32_t attempts, std::int64_t first_at)
    {
        return install_marker_text({ std::string(from), attempts, first_at });
    }

    // A check that downloads an update, leaving the phase "ready".
    void download_update()
    {
        // A fatal failure leaves this helper but not the test that called it; the test goes on and
        // is still marked as failed.
        ASSERT_EQ(m_controller->run_check().phase, StoreUpdatePhase::Ready);
    }

    std::shared_ptr<test::FakeClock> m_clock = std::make_shared<test::FakeClock>();
    test::FakeStoreBackend* m_store = nullptr;
    test::FakeInstallMarkerStore* m_markers = nullptr;
    std::shared_ptr<StoreUpdateController> m_controller;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<StoreUpdateStatus> m_emitted;
    std::vector<InstallHookState> m_hook;
    std::vector<std::chrono::seconds> m_sleeps;
    // Atomic because the controller asks for it through a callback that may run on its background
    // thread.
    std::atomic<bool> m_recording { false };
    int m_checkpoints = 0;
};

TEST_F(StoreUpdateTest, NotPackagedAnswersUnavailableAndDoesNothing)
{
    auto const controller = make(Packaging::NotPackaged);
    controller->start();
    EXPECT_TRUE(logged("store_update_unavailable reason=not_packaged"));

    nlohmann::ordered_json const status = controller->run_check();
    // Comparing the dumped text fixes the names and order of the fields as well, and that values
    // which do not exist are sent as null and not left out.
    EXPECT_EQ(status.dump(),
        R"({"phase":"unavailable","available":false,"mandatory":false,"silentAllowed":null,"reason":"not_packaged","progress":null,"targetVersion":null})");
    EXPECT_EQ(controller->run_install(InstallTrigger::User, 0, false), StoreInstallOutcome::Unavailable);
    EXPECT_EQ(controller->auto_install_decision({ .seconds_since_start = 1000 }), StoreInstallOutcome::Unavailable);
    // Neither the start, the check, the install nor the decision may send an event or touch the
    // store when the program is not packaged.
    EXPECT_TRUE(m_emitted.empty());
    EXPECT_TRUE(m_store->calls().empty());
}

TEST_F(StoreUpdateTest, TransientStoreErrors)
{
    struct Case {
        std::uint32_t code;
        bool transient;
    };
    // Codes beginning 0x8007 carry a system error in their low 16 bits: 0x2EE2 is 12002 and falls
    // in the network range, 0x30DA is 12506 and does not. The 0x8024 codes cannot go by a range,
    // since 0x80244023 lies between two transient ones and is not transient.
    constexpr Case kCases[] = {
        { 0x80072EE2, true },  // 12002, a time-out of the network stack
        { 0x80072EE1, true },  // 12001, the first of the range
        { 0x800730DA, false }, // 12506 is past the range
        { 0x80070040, true },  // 64, the network name is gone
        { 0x800704CF, true },  // 1231, network unreachable
        { 0x80070005, false }, // access denied
        { 0x8024401C, true },
        { 0x8024402C, true },
        { 0x80244023, false },
        { kNotImplemented, false },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(fmt::format("0x{:08X}", c.code));
        EXPECT_EQ(StoreUpdateController::is_transient_store_error(c.code), c.transient);
    }
}

TEST_F(StoreUpdateTest, CheckPassOutcomes)
{
    // The three answers stand in the order in which a check asks for them: the offer, whether a
    // silent install is allowed, and the download. Where an early answer ends the check, the later
    // ones are fillers.
    struct Case {
        std::string_view why;
        StoreResult<UpdateOffer> offer;
        StoreResult<bool> silent;
        StoreResult<StoreOperationAnswer> download;
        StoreUpdatePhase phase;
        std::optional<StoreUpdateReason> reason;
        std::string_view last_line;
    };
    // A default result means that the operation completed, which the "downloaded" case turns into
    // the phase ready.
    StoreOperationResult const completed {};
    // Every failing row ends in retry_in_s=120 because make() starts the failure count again, so
    // each is a first failure. A query for silent installs that fails is treated as a no, and an
    // offer without a version is logged as "target=?".
    Case const cases[] = {
        { "no update", UpdateOffer { 0, false, {} }, true, completed, StoreUpdatePhase::UpToDate, {}, "store_update_none" },
        { "store unreachable", std::unexpected(StoreCallError { "x", kTransient }), true, completed, StoreUpdatePhase::Error,
            StoreUpdateReason::Offline, "store_update_check_failed code=0x80072EFD reason=Offline retry_in_s=120" },
        { "store error", std::unexpected(StoreCallError { "x", kNotImplemented }), true, completed, StoreUpdatePhase::Error,
            StoreUpdateReason::StoreError, "store_update_check_failed code=0x80004001 reason=StoreError retry_in_s=120" },
        { "silent install refused", UpdateOffer { 1, true, "2.0.0" }, false, completed, StoreUpdatePhase::NeedsUser,
            StoreUpdateReason::SilentNotAllowed, "store_update_available count=1 mandatory=true target=2.0.0 silent_allowed=false" },
        { "silent query failed counts as refused", UpdateOffer { 2, false, {} }, std::unexpected(StoreCallError { "x", 0x80070005 }), completed,
            StoreUpdatePhase::NeedsUser, StoreUpdateReason::SilentNotAllowed, "store_update_available count=2 mandatory=false target=? silent_allowed=false" },
        { "downloaded", UpdateOffer { 1, false, "2.0.0" }, true, completed, StoreUpdatePhase::Ready, {}, "store_update_downloaded" },
        { "nothing pending after all", UpdateOffer { 1, false, "2.0.0" }, true, std::nullopt, StoreUpdatePhase::UpToDate, {},
            "store_update_none_after_download" },
        { "download failed", UpdateOffer { 1, false, "2.0.0" }, true, std::unexpected(StoreCallError { "x", 0x8024402C }), StoreUpdatePhase::Error,
            StoreUpdateReason::Offline, "store_update_download_failed code=0x8024402C reason=Offline retry_in_s=120" },
        { "download needs wifi", UpdateOffer { 1, false, "2.0.0" }, true, StoreOperationResult { true, State::WifiRecommended },
            StoreUpdatePhase::Error, StoreUpdateReason::WifiRequired, "store_update_download_state state=WifiRecommended mandatory_failed=true retry_in_s=120" },
        { "download stopped midway", UpdateOffer { 1, false, "2.0.0" }, true, StoreOperationResult { false, State::Downloading },
            StoreUpdatePhase::Error, StoreUpdateReason::StoreError, "store_update_download_state state=Downloading mandatory_failed=false retry_in_s=120" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        m_lines.clear();
        make();
        m_store->offer = c.offer;
        m_store->silent = c.silent;
        m_store->download_answer = c.download;
        StoreUpdateStatus const status = m_controller->run_check();
        EXPECT_EQ(status.phase, c.phase);
        EXPECT_EQ(status.reason, c.reason);
        // Holds for the download cases too: a share of progress belongs to a running stage and
        // must be gone when the check returns.
        EXPECT_EQ(status.progress, std::nullopt);
        // Stops here when nothing was logged, since front() and back() need at least one line.
        ASSERT_FALSE(m_lines.empty());
        EXPECT_EQ(m_lines.front(), "store_update_check_started");
        EXPECT_TRUE(logged(c.last_line)) << m_lines.back();
    }
}

TEST_F(StoreUpdateTest, AvailableUpdateIsDescribed)
{
    make();
    m_store->offer = UpdateOffer { 1, true, "2.1.0" };
    StoreUpdateStatus const status = m_controller->run_check();
    EXPECT_TRUE(status.available);
    EXPECT_TRUE(status.mandatory);
    EXPECT_EQ(status.silent_allowed, true);
    EXPECT_EQ(status.target_version, "2.1.0");
    // The download is the last thing a successful check asks of the store, and it is given 45
    // minutes.
    auto const download = m_store->calls().back();
    EXPECT_EQ(download.name, "download");
    EXPECT_EQ(download.limit, 2700s);
}

TEST_F(StoreUpdateTest, RetryDelayBacksOffAndResetsAfterASuccess)
{
    make();
    m_store->offer = std::unexpected(StoreCallError { "x", kTransient });
    // The wait after the first, second and later failures in a row. It stops growing at six hours,
    // so the sixth value equals the fifth.
    constexpr std::uint64_t kDelays[] = { 120, 600, 1800, 7200, 21'600, 21'600 };
    for (std::size_t failures = 0; failures < std::size(kDelays); ++failures) {
        SCOPED_TRACE(failures + 1);
        (void)m_controller->run_check();
        EXPECT_EQ(m_controller->retry_delay_secs(), kDelays[failures]);
    }
    m_store->offer = UpdateOffer { 0, false, {} };
    (void)m_controller->run_check();
    // A success also waits six hours, the same as the longest failure delay. This value alone
    // cannot show that the count was reset; the failure that follows does, by giving 120 again.
    EXPECT_EQ(m_controller->retry_delay_secs(), 21'600u);
    m_store->offer = std::unexpected(StoreCallError { "x", kTransient });
    (void)m_controller->run_check();
    EXPECT_EQ(m_controller->retry_delay_secs(), 120u) << "the counter started again";
}

TEST_F(StoreUpdateTest, RestartLoopPausesAutomaticDownloads)
{
    struct Case {
        std::string_view why;
        std::string_view from;
        std::uint32_t attempts;
        std::int64_t age_seconds;
        bool paused;
    };
    // A pause needs three attempts from the running version, the first of them no more than 86,400
    // seconds ago. An age of -5000 puts the first attempt in the future, which still counts as
    // within the day, so setting the clock back does not lift the pause.
    constexpr Case kCases[] = {
        { "three attempts within a day", kVersion, 3, 86'400, true },
        { "one second older", kVersion, 3, 86'401, false },
        { "two attempts", kVersion, 2, 10, false },
        { "attempts from another version", "1.3.0", 5, 10, false },
        { "a clock that went back", kVersion, 3, -5000, true },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.why);
        m_lines.clear();
        make();
        m_markers->text = marker(c.from, c.attempts, unix_now() - c.age_seconds);
        StoreUpdateStatus const status = m_controller->run_check();
        // The fake store would allow a silent download in all these cases, so needing the user can
        // only come from the marker.
        EXPECT_EQ(status.phase, c.paused ? StoreUpdatePhase::NeedsUser : StoreUpdatePhase::Ready);
        // Compares two truth values, so it also fails when the reason appears in a case that
        // should not pause.
        EXPECT_EQ(status.reason == StoreUpdateReason::RestartLoop, c.paused);
        EXPECT_EQ(logged("store_update_auto_paused reason=restart_loop"), c.paused);
    }
}

TEST_F(StoreUpdateTest, ProgressIsShownAsAShareOfItsStage)
{
    make();
    // The download stage ends at 0.8 of the store's whole operation: 0.4 / 0.8 is shown as 50 and
    // 0.8 as 100, and 0.9 stays at 100.
    std::vector<std::pair<State, double>> steps = { { State::Downloading, 0.4 }, { State::Downloading, 0.8 }, { State::Downloading, 0.9 } };
    m_store->during_operation = [&](ProgressCallback const& progress, CancelFlag const&) {
        for (auto const& [state, fraction] : steps)
            progress(state, fraction);
    };
    download_update();
    std::vector<std::optional<std::uint8_t>> shown;
    for (auto const& status : m_emitted)
        if (status.phase == StoreUpdatePhase::Downloading)
            shown.push_back(status.progress);
    // The leading 0 is the event for entering the stage, before the store has reported anything.
    EXPECT_EQ(shown, (std::vector<std::optional<std::uint8_t>> { 0, 50, 100 })) << "0.9 changes nothing, so it is not sent";

    // The hook reads `steps` by reference, so changing the list changes what the install reports.
    // Half of the deployment is shown as 50.
    steps = { { State::Deploying, 0.5 } };
    m_emitted.clear();
    EXPECT_EQ(m_controller->run_install(InstallTrigger::User, 0, true), StoreInstallOutcome::Installed);
    EXPECT_TRUE(std::ranges::any_of(m_emitted, [](auto const& s) { return s.phase == StoreUpdatePhase::Installing && s.progress == 50; }));
}

TEST_F(StoreUpdateTest, UnchangedStatusIsNotSentAgain)
{
    make();
    m_store->offer = UpdateOffer { 0, false, {} };
    (void)m_controller->run_check();
    // Taken after the first check, so the events of leaving the initial state are not counted.
    std::size_t const sent = m_emitted.size();
    // Checking, then up to date again: two changes, two events, and no more.
    (void)m_controller->run_check();
    EXPECT_EQ(m_emitted.size(), sent + 2);
    EXPECT_EQ(m_emitted.back(), up_to_date_status());
}

TEST_F(StoreUpdateTest, ChecksAndInstallsExcludeEachOther)
{
    make();
    StoreUpdateStatus inner_check;
    StoreInstallOutcome inner_install {};
    // Calls back into the controller on the thread that is already inside its check. The inner
    // calls must answer at once: waiting for the running check to end would block forever.
    m_store->during_operation = [&](ProgressCallback const&, CancelFlag const&) {
        inner_check = m_controller->run_check();
        inner_install = m_controller->run_install(InstallTrigger::User, 0, false);
    };
    // The outer check must still reach ready, so the refused calls may not disturb its state.
    download_update();
    EXPECT_EQ(inner_check.phase, StoreUpdatePhase::Downloading) << "the second check answers the status unchanged";
    EXPECT_TRUE(logged("store_update_check_skipped reason=busy"));
    EXPECT_EQ(inner_install, StoreInstallOutcome::Busy);
    EXPECT_TRUE(logged("store_update_install_skipped reason=busy"));
}

// `counts_as_failure` says whether the outcome makes the next automatic install wait. It is tested
// through the next decision, not read from the controller.
struct InstallCase {
    std::string_view why;
    InstallTrigger trigger;
    StoreResult<StoreOperationAnswer> answer;
    StoreInstallOutcome outcome;
    StoreUpdatePhase phase;
    std::optional<StoreUpdateReason> reason;
    bool counts_as_failure;
    std::string_view line;
};

TEST_F(StoreUpdateTest, InstallOutcomes)
{
    // The same Canceled answer is judged by who asked. After a user's install it was the user's
    // choice: the phase goes to needing the user and nothing counts as a failure. An automatic
    // install has nobody to cancel it, so there it is an error that delays the next attempt.
    InstallCase const cases[] = {
        { "installed", InstallTrigger::Auto, StoreOperationResult {}, StoreInstallOutcome::Installed, StoreUpdatePhase::Installed, {}, false,
            "store_update_install_completed_app_still_running" },
        { "store offline", InstallTrigger::User, std::unexpected(StoreCallError { "x", kTransient }), StoreInstallOutcome::Failed,
            StoreUpdatePhase::Error, StoreUpdateReason::Offline, true, "store_update_install_failed code=0x80072EFD reason=Offline" },
        { "nothing pending", InstallTrigger::User, std::nullopt, StoreInstallOutcome::None, StoreUpdatePhase::UpToDate, {}, false,
            "store_update_install_nothing_pending" },
        { "cancelled by the user", InstallTrigger::User, StoreOperationResult { false, State::Canceled }, StoreInstallOutcome::Canceled,
            StoreUpdatePhase::NeedsUser, StoreUpdateReason::Canceled, false, "store_update_install_canceled_by_user" },
        { "cancelled while automatic", InstallTrigger::Auto, StoreOperationResult { false, State::Canceled }, StoreInstallOutcome::Canceled,
            StoreUpdatePhase::Error, StoreUpdateReason::Canceled, true, "store_update_install_state state=Canceled mandatory_failed=false" },
        { "battery low", InstallTrigger::Auto, StoreOperationResult { true, State::LowBattery }, StoreInstallOutcome::Failed,
            StoreUpdatePhase::Error, StoreUpdateReason::LowBattery, true, "store_update_install_state state=LowBattery mandatory_failed=true" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        m_lines.clear();
        m_hook.clear();
        m_checkpoints = 0;
        make();
        // A marker of another version with a single attempt: it does not pause the download, it
        // can be recognised when it is put back, and the new attempt starts counting at 1.
        std::string const earlier_marker = marker("1.3.0", 1, 5);
        m_markers->text = earlier_marker;
        download_update();
        m_store->install_answer = c.answer;

        EXPECT_EQ(m_controller->run_install(c.trigger, 0, true), c.outcome);
        StoreUpdateStatus const status = m_controller->status_snapshot();
        EXPECT_EQ(status.phase, c.phase);
        EXPECT_EQ(status.reason, c.reason);
        EXPECT_TRUE(logged(c.line));
        EXPECT_TRUE(logged(fmt::format("store_update_install_started kind={} silent=true mandatory=false hidden=true",
            c.trigger == InstallTrigger::Auto ? "Auto" : "User")));
        // The checkpoint is taken once for each attempt, whatever the store answers afterwards.
        EXPECT_EQ(m_checkpoints, 1);
        auto const calls = m_store->calls();
        // Searched for by name and not by position, because the fake may record other calls around
        // the install.
        auto const install = std::ranges::find(calls, std::string("install_silently"), &test::FakeStoreBackend::Call::name);
        ASSERT_NE(install, calls.end());
        // The limit is 15 minutes here, against 30 for an install through the store's own window.
        EXPECT_EQ(install->limit, 900s) << "a downloaded update installs quickly";

        bool const installed = c.outcome == StoreInstallOutcome::Installed;
        // Installed keeps this attempt's marker for the next start; anything else restores the old one.
        EXPECT_EQ(m_markers->text, installed ? marker(kVersion, 1, unix_now()) : earlier_marker);
        // After Installed the hook stays at Hidden, as the program is about to be replaced. In the
        // other outcomes the program goes on running, so the hook must be cleared.
        auto const expected_hook = installed ? std::vector { InstallHookState::Hidden }
                                             : std::vector { InstallHookState::Hidden, InstallHookState::Cleared };
        EXPECT_EQ(m_hook, expected_hook);

        // A failed install makes the next automatic attempt wait.
        m_clock->advance(60s);
        // An install that did not go through leaves the phase at error, up to date or needing the
        // user, and the decision would defer for that alone. A new check brings it back to ready.
        if (!installed)
            download_update();
        StoreInstallOutcome const next = m_controller->auto_install_decision({ .seconds_since_start = 1000 });
        // The log line is needed beside the outcome, since a decision also defers without a word
        // when no update is ready.
        EXPECT_EQ(next == StoreInstallOutcome::Deferred && logged("store_update_install_waiting reason=Backoff mandatory=false"),
            c.counts_as_failure);
    }
}

TEST_F(StoreUpdateTest, MarkerCountsAttemptsFromOneVersionWithinADay)
{
    make();
    download_update();
    // Two attempts already, the first 100 seconds ago. The next makes three and keeps the first
    // one's time, so the day is measured from the first attempt and is not prolonged by later
    // ones.
    m_markers->text = marker(kVersion, 2, unix_now() - 100);
    EXPECT_EQ(m_controller->run_install(InstallTrigger::User, 0, false), StoreInstallOutcome::Installed);
    EXPECT_EQ(m_markers->text, marker(kVersion, 3, unix_now() - 100));

    make();
    download_update();
    // One second past the day: the old attempts no longer count, and the marker starts again with
    // one attempt at the present time.
    m_markers->text = marker(kVersion, 2, unix_now() - 86'401);
    EXPECT_EQ(m_controller->run_install(InstallTrigger::User, 0, false), StoreInstallOutcome::Installed);
    EXPECT_EQ(m_markers->text, marker(kVersion, 1, unix_now()));
}

TEST_F(StoreUpdateTest, SilentRulesChooseTheWayToInstall)
{
    make();
    m_store->silent = false;
    (void)m_controller->run_check();
    ASSERT_EQ(m_controller->status_snapshot().phase, StoreUpdatePhase::NeedsUser);

    // Cleared so that the next lines can prove that an automatic install which is not allowed to
    // be silent defers without logging anything.
    m_lines.clear();
    EXPECT_EQ(m_controller->run_install(InstallTrigger::Auto, 0, true), StoreInstallOutcome::Deferred);
    EXPECT_TRUE(m_lines.empty());

    // The same update goes through when the user asks, by way of the store's own window. That
    // window needs a parent, so the handle 77 must be passed on unchanged.
    EXPECT_EQ(m_controller->run_install(InstallTrigger::User, 77, false), StoreInstallOutcome::Installed);
    auto const install = m_store->calls().back();
    EXPECT_EQ(install.name, "install_with_store_ui");
    EXPECT_EQ(install.limit, 1800s);
    EXPECT_EQ(install.parent_window, 77u);
}

TEST_F(StoreUpdateTest, AnActiveRecordingRefusesAnInstall)
{
    make();
    download_update();
    m_recording = true;
    EXPECT_EQ(m_controller->run_install(InstallTrigger::User, 0, false), StoreInstallOutcome::Recording);
    EXPECT_TRUE(logged("store_update_install_refused reason=capture"));
    // The refusal comes before anything was begun: the downloaded update stays ready for later,
    // and the hook has not been called to hide the program.
    EXPECT_EQ(m_controller->status_snapshot().phase, StoreUpdatePhase::Ready);
    EXPECT_TRUE(m_hook.empty());
}

TEST_F(StoreUpdateTest, ARecordingStartCancelsAnInstallBeforeItsPointOfNoReturn)
{
    make();
    // Without silent installs the check stops before downloading, so the install downloads first.
    // That leaves a stretch in which it can still be called off.
    m_store->silent = false;
    (void)m_controller->run_check();
    // The store answers as it would after a cancellation. The controller has to remember who
    // cancelled, and report Recording instead of a cancellation by the user.
    m_store->install_answer = StoreOperationResult { false, State::Canceled };
    m_store->during_operation = [&](ProgressCallback const& progress, CancelFlag const& cancel) {
        progress(State::Downloading, 0.5);
        // The recording is let through, and asking for it is what raises the install's cancel
        // flag. The flag must be up before the store reports its next step.
        ASSERT_TRUE(m_controller->install_gate().hold_for_recording_start().has_value());
        m_recording = true;
        EXPECT_TRUE(cancel->load());
        progress(State::Deploying, 0.85); // too late to commit: it was cancelled
    };
    EXPECT_EQ(m_controller->run_install(InstallTrigger::User, 0, false), StoreInstallOutcome::Recording);
    EXPECT_TRUE(logged("store_update_install_cancel reason=capture_started"));
    EXPECT_TRUE(logged("store_update_install_cancelled_for_capture"));
    StoreUpdateStatus const status = m_controller->status_snapshot();
    EXPECT_EQ(status.phase, StoreUpdatePhase::NeedsUser) << "back to where it was";
    // The earlier reason returns together with the phase, so the page shows the same state as
    // before the attempt.
    EXPECT_EQ(status.reason, StoreUpdateReason::SilentNotAllowed);
    EXPECT_EQ(status.progress, std::nullopt);
    EXPECT_FALSE(m_controller->install_gate().install_committed());
}

TEST_F(StoreUpdateTest, APassedPointOfNoReturnRefusesARecordingStart)
{
    make();
    m_store->silent = false;
    (void)m_controller->run_check();
    m_store->during_operation = [&](ProgressCallback const& progress, CancelFlag const&) {
        // Deploying at 0.8 commits the install. From here on a recording cannot start, as the
        // program may be closed at any moment.
        progress(State::Deploying, 0.8);
        auto const start = m_controller->install_gate().hold_for_recording_start();
        ASSERT_FALSE(start.has_value());
        EXPECT_EQ(start.error().kind(), ErrorKind::UpdateInstalling);
    };
    EXPECT_EQ(m_controller->run_install(InstallTrigger::User, 0, false), StoreInstallOutcome::Installed);
    // An install can end with the program still running. The commitment has to end with it, or no
    // recording could start until the next launch.
    EXPECT_TRUE(m_controller->install_gate().hold_for_recording_start().has_value()) << "the gate opens when the install ends";
}

TEST_F(StoreUpdateTest, RecordingAtThePointOfNoReturnCancelsTheInstall)
{
    make();
    m_store->silent = false;
    (void)m_controller->run_check();
    m_store->install_answer = StoreOperationResult { false, State::Canceled };
    m_store->during_operation = [&](ProgressCallback const& progress, CancelFlag const& cancel) {
        m_recording = true; // a recording the gate did not see start, such as one started by another path
        // When the store reaches this step the controller asks once more whether a recording is
        // running, and cancels instead of committing. The log says "capture_running" here, against
        // "capture_started" when the gate was asked.
        progress(State::Deploying, 0.9);
        EXPECT_TRUE(cancel->load());
    };
    EXPECT_EQ(m_controller->run_install(InstallTrigger::User, 0, false), StoreInstallOutcome::Recording);
    EXPECT_TRUE(logged("store_update_install_cancel reason=capture_running"));
}

TEST_F(StoreUpdateTest, AFailedCommittedInstallWaitsForTheStoreQueue)
{
    struct Case {
        std::string_view why;
        int busy_answers;
        std::size_t sleeps;
        bool still_busy;
    };
    // After a failed install the controller asks whether the store's queue is busy and sleeps 10
    // seconds after each yes, so three busy answers make three sleeps. It gives up after 180
    // sleeps, half an hour; 200 answers are enough never to run out before that.
    constexpr Case kCases[] = {
        { "free at once", 0, 0, false },
        { "busy three times", 3, 3, false },
        { "busy throughout", 200, 180, true },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.why);
        m_lines.clear();
        m_sleeps.clear();
        make();
        download_update();
        m_store->install_answer = std::unexpected(StoreCallError { "x", kNotImplemented });
        m_store->queue_busy_answers.assign(c.busy_answers, true);
        EXPECT_EQ(m_controller->run_install(InstallTrigger::Auto, 0, true), StoreInstallOutcome::Failed);
        EXPECT_EQ(m_sleeps.size(), c.sleeps);
        // The sleeps are recorded and not carried out, so the half hour costs the test no time.
        // With no sleeps at all this holds trivially.
        EXPECT_TRUE(std::ranges::all_of(m_sleeps, [](auto s) { return s == 10s; }));
        EXPECT_EQ(logged("store_update_queue_still_busy"), c.still_busy);
    }
}

TEST_F(StoreUpdateTest, AutomaticInstallWaitsForTheRightMoment)
{
    struct Case {
        std::string_view why;
        InstallContext context;
        bool mandatory;
        std::optional<std::string_view> waits_for; // none when it installs
    };
    // The fields not named keep their defaults: nothing running, the window hidden and the idle
    // time unknown. This installs at once, so a hidden window needs no idle time.
    InstallContext const quiet { .seconds_since_start = 600 };
    // Copies the quiet context and changes the copy, so a row states just what differs from it.
    auto with = [&](auto change) {
        InstallContext context = quiet;
        change(context);
        return context;
    };
    // Where several reasons apply, a recording is named before an upload, and so is an import. The
    // time since the start is compared unrounded: 69.9 waits and 70 does not. A shown window needs
    // idle time, and an unknown idle time counts as activity. Ten minutes suffice without focus, a
    // focused window needs 30, and a mandatory update needs one minute.
    Case const cases[] = {
        { "nothing going on, window hidden", quiet, false, std::nullopt },
        { "a recording", with([](auto& c) { c.recording_busy = true; c.uploading = true; }), false, "Capture" },
        { "an import before an upload", with([](auto& c) { c.importing = true; c.uploading = true; }), false, "Import" },
        { "an upload", with([](auto& c) { c.uploading = true; }), false, "Upload" },
        { "69 seconds after start", with([](auto& c) { c.seconds_since_start = 69.9; }), false, "TooEarly" },
        { "70 seconds after start", with([](auto& c) { c.seconds_since_start = 70; }), false, std::nullopt },
        { "window shown, idle time unknown", with([](auto& c) { c.main_window_shown = true; }), false, "UserActive" },
        { "window shown, idle 10 minutes", with([](auto& c) { c.main_window_shown = true; c.idle_time = 600s; }), false, std::nullopt },
        { "window shown and focused, idle 29 minutes", with([](auto& c) { c.main_window_shown = true; c.main_window_focused = true; c.idle_time = 1799s; }), false, "UserActive" },
        { "window shown and focused, idle 30 minutes", with([](auto& c) { c.main_window_shown = true; c.main_window_focused = true; c.idle_time = 1800s; }), false, std::nullopt },
        { "mandatory, idle 59 seconds", with([](auto& c) { c.main_window_shown = true; c.idle_time = 59s; }), true, "UserActive" },
        { "mandatory, idle a minute", with([](auto& c) { c.main_window_shown = true; c.idle_time = 60s; }), true, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        m_lines.clear();
        make();
        // A mandatory update shortens the wait for an idle user and is named as such in the log
        // line.
        m_store->offer = UpdateOffer { 1, c.mandatory, "2.0.0" };
        download_update();
        StoreInstallOutcome const outcome = m_controller->auto_install_decision(c.context);
        if (!c.waits_for) {
            EXPECT_EQ(outcome, StoreInstallOutcome::Installed);
            continue;
        }
        EXPECT_EQ(outcome, StoreInstallOutcome::Deferred);
        EXPECT_TRUE(logged(fmt::format("store_update_install_waiting reason={} mandatory={}", *c.waits_for, c.mandatory)));
    }
}

TEST_F(StoreUpdateTest, AWaitReasonIsLoggedOnceUntilItChanges)
{
    make();
    download_update();
    InstallContext const recording { .seconds_since_start = 600, .recording_busy = true };
    InstallContext const early { .seconds_since_start = 5 };
    // The reason is compared with the last one logged, not with all earlier ones. The second
    // recording adds nothing, the early start is new, and the third recording is logged again
    // because the reason changed in between: two lines and one.
    for (auto const& context : { recording, recording, early, recording })
        EXPECT_EQ(m_controller->auto_install_decision(context), StoreInstallOutcome::Deferred);
    EXPECT_EQ(std::ranges::count(m_lines, "store_update_install_waiting reason=Capture mandatory=false"), 2);
    EXPECT_EQ(std::ranges::count(m_lines, "store_update_install_waiting reason=TooEarly mandatory=false"), 1);
}

TEST_F(StoreUpdateTest, DecisionDefersUntilAnUpdateIsReady)
{
    make();
    m_lines.clear();
    // Without a check there is no update to install. The wait is not logged, since it is the
    // normal state and not a delay.
    EXPECT_EQ(m_controller->auto_install_decision({ .seconds_since_start = 600 }), StoreInstallOutcome::Deferred);
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(StoreUpdateTest, InstallBackoffGrowsWithFailures)
{
    make();
    download_update();
    m_store->install_answer = StoreOperationResult { false, State::OtherError };
    // The first failure, from which the first row's 120 seconds are counted.
    ASSERT_EQ(m_controller->run_install(InstallTrigger::Auto, 0, true), StoreInstallOutcome::Failed);
    // Each row's attempt fails again, which makes the next row's failure count.
    constexpr std::int64_t kWaits[] = { 120, 600, 1800, 7200, 21'600, 21'600 };
    // At exactly the limit the decision still waits; one second more and it tries again, so the
    // first row acts after 121 seconds. That attempt fails too and starts the next, longer wait.
    // The last two rows show that the wait stays at six hours.
    for (std::size_t failures = 1; failures <= std::size(kWaits); ++failures) {
        SCOPED_TRACE(failures);
        // The failed install left the phase at error, so the update must be made ready again. The
        // check succeeds but must not reset the count of failed installs, and the marker that each
        // failure puts back keeps these attempts from pausing the download.
        download_update();
        m_clock->advance(std::chrono::seconds(kWaits[failures - 1]));
        // A very large time since the start rules out the wait for a program that has just
        // started, which leaves the backoff as the reason.
        EXPECT_EQ(m_controller->auto_install_decision({ .seconds_since_start = 1e6 }), StoreInstallOutcome::Deferred) << "at the limit";
        m_clock->advance(1s);
        EXPECT_EQ(m_controller->auto_install_decision({ .seconds_since_start = 1e6 }), StoreInstallOutcome::Failed) << "a second later";
    }
}

TEST_F(StoreUpdateTest, StartReportsThePreviousAttempt)
{
    struct Case {
        std::string_view why;
        std::string_view from;
        std::int64_t age_seconds;
        std::optional<std::string_view> line;
        bool kept;
    };
    // The marker tells how the last attempt ended. If it names another version, the running
    // program is the result and the marker has done its work. If it names the running one, the
    // update was not applied: a recent marker is kept so that attempts go on counting, and one
    // older than a day is dropped without a log line.
    Case const cases[] = {
        { "another version ran the install", "1.3.0", 100, "store_update_completed from=1.3.0 to=1.4.0 attempts=2", false },
        { "this version, over a day ago", kVersion, 86'401, std::nullopt, false },
        { "this version, recently", kVersion, 100, "store_update_not_applied version=1.4.0 attempts=2", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        m_lines.clear();
        auto const controller = make();
        // Has to be in place before start(), which reads the marker. The 2 in the expected lines
        // is the count given here.
        m_markers->text = marker(c.from, 2, unix_now() - c.age_seconds);
        controller->start();
        if (c.line)
            EXPECT_TRUE(logged(*c.line));
        else
            EXPECT_TRUE(m_lines.empty());
        EXPECT_EQ(m_markers->text.has_value(), c.kept);
    }
}

TEST_F(StoreUpdateTest, BackgroundLoopChecksSoonAfterStart)
{
    auto const controller = make();
    // Set before start(), because from then on the background thread may ask the store at any
    // time.
    m_store->offer = UpdateOffer { 0, false, {} };
    controller->start();
    // Waits in real time, since the loop runs on a thread of its own. It looks every 50
    // milliseconds and stops at the first match or after 200 looks, about 10 seconds, so a loop
    // that never checks fails the test instead of hanging it.
    for (int i = 0; i < 200 && !logged("store_update_none"); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(logged("store_update_none"));
}

}
}
