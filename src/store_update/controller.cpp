/*
 * Finds, downloads and installs store updates for a packaged build, giving way to recordings. A
 * background thread repeats a check that ends up to date, Ready, waiting for the user or in an
 * error; the phase and failure count it leaves set the wait before the next one. A Ready update is
 * installed through auto_install_decision, and run_install can also be called directly. Checks and
 * installs exclude each other through one busy flag, while the gate arbitrates between an install
 * and a recording. A saved install marker counts attempts from one version across restarts.
 */
#include "store_update/controller.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace mervalo::store_update {

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMarkerWindowSeconds = 86'400;
constexpr std::uint32_t kRestartLoopAttempts = 3;
constexpr std::uint64_t kIdleRetrySeconds = 21'600;
// Waits after 1, 2, 3 and 4 failures in a row; longer runs wait as long as a quiet day's check.
constexpr std::array<std::uint64_t, 4> kBackoffSeconds = { 120, 600, 1800, 7200 };
constexpr double kAutoInstallEarliestSeconds = 70;
constexpr std::chrono::seconds kFirstCheckDelay = 3s;
constexpr std::chrono::seconds kDownloadLimit = 2700s;
constexpr std::chrono::seconds kReadyInstallLimit = 900s;
constexpr std::chrono::seconds kStoreUiInstallLimit = 1800s;
constexpr std::chrono::seconds kQueuePollInterval = 10s;
// At one poll every 10 s, this gives the queue up to 30 minutes.
constexpr int kQueuePolls = 180;
// From this share of the whole download and install on, an install can no longer be cancelled.
constexpr double kPointOfNoReturn = 0.8;
constexpr double kDownloadShare = 0.8;

// One failure waits 120 s and four wait 7200 s, while 0 or 5 give 21600 s, six hours. Testing for
// at least 1 also keeps the unsigned index from wrapping.
std::uint64_t backoff_seconds(std::uint32_t failures)
{
    return failures >= 1 && failures <= kBackoffSeconds.size() ? kBackoffSeconds[failures - 1] : kIdleRetrySeconds;
}

// Completed would fall into the default branch as a store error, so callers must handle success
// before asking for a reason.
StoreUpdateReason reason_for_state(StorePackageUpdateState state)
{
    switch (state) {
    case StorePackageUpdateState::Canceled: return StoreUpdateReason::Canceled;
    case StorePackageUpdateState::LowBattery: return StoreUpdateReason::LowBattery;
    case StorePackageUpdateState::WifiRecommended:
    case StorePackageUpdateState::WifiRequired: return StoreUpdateReason::WifiRequired;
    default: return StoreUpdateReason::StoreError;
    }
}

std::string_view wait_reason_name(InstallWaitReason reason)
{
    // Indexed by the enumerator's value: the names must stay in the enum's order, and a new reason
    // needs a name here.
    constexpr std::array<std::string_view, 6> kNames = { "Capture", "Upload", "Import", "TooEarly", "UserActive", "Backoff" };
    return kNames[static_cast<std::size_t>(reason)];
}

std::string_view trigger_name(InstallTrigger trigger)
{
    return trigger == InstallTrigger::Auto ? "Auto" : "User";
}

// Releases the busy flag however the holder leaves.
class BusyHold {
public:
    explicit BusyHold(std::atomic<bool>& flag)
        : m_flag(flag)
    {
        bool expected = false;
        m_held = m_flag.compare_exchange_strong(expected, true);
    }
    // Only the holder that won the flag clears it. A refused one must leave it set, or it would
    // let a third caller in beside the running operation.
    ~BusyHold()
    {
        if (m_held)
            m_flag.store(false);
    }
    BusyHold(BusyHold const&) = delete;
    BusyHold& operator=(BusyHold const&) = delete;

    [[nodiscard]] bool held() const { return m_held; }

private:
    std::atomic<bool>& m_flag;
    bool m_held = false;
};

}

std::string_view outcome_text(StoreInstallOutcome outcome)
{
    // The position is the enumerator's value, as with the wait reasons, so reordering the enum
    // without this table would report wrong outcomes.
    constexpr std::array<std::string_view, 8> kTexts = { "unavailable", "none", "canceled", "installed", "failed", "busy", "recording", "deferred" };
    return kTexts[static_cast<std::size_t>(outcome)];
}

// Shared ownership is required, not just convenient: progress callbacks reach the controller
// through weak_from_this, which yields an empty pointer for an object that no shared_ptr owns.
std::shared_ptr<StoreUpdateController> StoreUpdateController::create(std::string current_version, Packaging packaging, StoreUpdateParts parts)
{
    return std::shared_ptr<StoreUpdateController>(new StoreUpdateController(std::move(current_version), packaging, std::move(parts)));
}

// The start time and the gate are built from m_parts, so the class must declare m_parts before
// them; members are initialised in declaration order, whatever the order of this list.
StoreUpdateController::StoreUpdateController(std::string current_version, Packaging packaging, StoreUpdateParts parts)
    : m_current_version(std::move(current_version))
    , m_packaging(packaging)
    , m_parts(std::move(parts))
    , m_started(m_parts.clock->now())
    , m_gate(m_parts.log)
{
}

StoreUpdateController::~StoreUpdateController()
{
    // The last owner may be a progress callback running on the loop's own thread.
    if (m_loop.joinable() && m_loop.get_id() == std::this_thread::get_id()) {
        m_loop.request_stop();
        m_loop.detach();
    }
}

// Decides whether a failure is shown as Offline or as StoreError. Besides three whole codes, it
// accepts those with 0x8007 in the upper half and a listed Win32 error in the lower. For example,
// 0x80072EE7 has the lower half 12007, inside the range, so it is transient; 0x80070005 gives 5
// and is not.
bool StoreUpdateController::is_transient_store_error(std::uint32_t code)
{
    if (code == 0x8024401C || code == 0x80244022 || code == 0x8024402C)
        return true;
    if ((code >> 16) != 0x8007)
        return false;
    std::uint32_t const win32 = code & 0xFFFF;
    return (win32 >= 12001 && win32 <= 12186) || win32 == 64 || win32 == 121 || win32 == 1214 || win32 == 1225
        || win32 == 1231 || win32 == 1232;
}

// Applies the change to a copy under the lock and publishes it only if something differs, so
// repeated progress values send no duplicate events. The change runs with the lock held and should
// touch only the status it is given. Emitting happens after unlocking, so a listener may read the
// snapshot.
template <typename Change>
void StoreUpdateController::update_status(Change change)
{
    std::optional<StoreUpdateStatus> changed;
    {
        std::lock_guard lock(m_status_mutex);
        StoreUpdateStatus next = m_status;
        change(next);
        if (next != m_status)
            changed = m_status = std::move(next);
    }
    if (changed)
        m_parts.emit_status(*changed);
}

StoreUpdateStatus StoreUpdateController::status_snapshot() const
{
    std::lock_guard lock(m_status_mutex);
    return m_status;
}

void StoreUpdateController::set_status_failed(StoreUpdateReason reason)
{
    // Counted before the phase changes, so that whoever sees the Error phase, including the log
    // lines that print the next delay, also sees this failure in the back-off.
    ++m_failures;
    update_status([reason](StoreUpdateStatus& status) {
        status.phase = StoreUpdatePhase::Error;
        status.reason = reason;
        status.progress.reset();
    });
}

// Wall time, because the marker's first_at is compared with it by a later run of the application.
std::int64_t StoreUpdateController::unix_now() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(m_parts.clock->wall_now().time_since_epoch()).count();
}

double StoreUpdateController::seconds_since_start() const
{
    return std::chrono::duration<double>(m_parts.clock->now() - m_started).count();
}

std::optional<InstallMarker> StoreUpdateController::load_install_marker() const
{
    auto const text = m_parts.markers->get();
    return text ? parse_install_marker(*text) : std::nullopt;
}

// The failure count matters only in the Error phase. A check that stops at NeedsUser for a restart
// loop leaves the count as it was, yet still waits the six hours.
std::uint64_t StoreUpdateController::retry_delay_secs() const
{
    if (status_snapshot().phase != StoreUpdatePhase::Error)
        return kIdleRetrySeconds;
    return backoff_seconds(m_failures.load());
}

// Settles the marker of the previous run before the loop starts, since the loop's checks read it
// too. A different version now running means the update was applied; the same version after more
// than a day makes the marker stale.
void StoreUpdateController::start()
{
    if (!is_packaged()) {
        m_parts.log("store_update_unavailable reason=not_packaged");
        return;
    }
    if (auto const marker = load_install_marker()) {
        if (marker->from != m_current_version) {
            m_parts.log(fmt::format("store_update_completed from={} to={} attempts={}", marker->from, m_current_version, marker->attempts));
            m_parts.markers->clear();
        } else if (unix_now() - marker->first_at > kMarkerWindowSeconds) {
            m_parts.markers->clear();
        } else {
            // The marker stays, so a further attempt from this version adds to its count.
            m_parts.log(fmt::format("store_update_not_applied version={} attempts={}", marker->from, marker->attempts));
        }
    }
    m_loop = std::jthread([this](std::stop_token stop) { background_loop(std::move(stop)); });
}

// Shares the busy flag with run_install. A refused check does not wait: it returns the status as
// the running operation has left it so far.
StoreUpdateStatus StoreUpdateController::run_check()
{
    if (!is_packaged()) {
        update_status([](StoreUpdateStatus& status) { status = unavailable_status(); });
        return status_snapshot();
    }
    BusyHold const busy(m_busy);
    if (!busy.held()) {
        m_parts.log("store_update_check_skipped reason=busy");
        return status_snapshot();
    }
    check_pass();
    return status_snapshot();
}

// Runs one pass with the busy flag already held by run_check. Each early return has set a final
// phase first, since the phase would otherwise stay at Checking. While the pass runs the phase is
// not Ready, so an update downloaded earlier cannot be installed automatically until it ends.
void StoreUpdateController::check_pass()
{
    auto const store_failure = [this](std::string_view event, StoreCallError const& error) {
        StoreUpdateReason const reason = is_transient_store_error(error.code) ? StoreUpdateReason::Offline : StoreUpdateReason::StoreError;
        set_status_failed(reason);
        m_parts.log(fmt::format("{} code=0x{:08X} reason={} retry_in_s={}", event, error.code, reason_log_name(reason), retry_delay_secs()));
    };

    m_parts.log("store_update_check_started");
    update_status([](StoreUpdateStatus& status) {
        status.phase = StoreUpdatePhase::Checking;
        status.progress.reset();
    });

    auto const offer = m_parts.backend->check_for_updates();
    if (!offer) {
        store_failure("store_update_check_failed", offer.error());
        return;
    }
    if (offer->count == 0) {
        m_failures = 0;
        update_status([](StoreUpdateStatus& status) { status = up_to_date_status(); });
        m_parts.log("store_update_none");
        return;
    }

    auto const silent_answer = m_parts.backend->can_install_silently();
    if (!silent_answer)
        m_parts.log(fmt::format("store_update_silent_query_failed code=0x{:08X}", silent_answer.error().code));
    // A failed query counts as a refusal, so the update goes to the user instead of being
    // downloaded unasked.
    bool const silent = silent_answer.value_or(false);
    m_parts.log(fmt::format("store_update_available count={} mandatory={} target={} silent_allowed={}", offer->count,
        offer->mandatory, offer->target_version.value_or("?"), silent));
    update_status([&](StoreUpdateStatus& status) {
        status.available = true;
        status.mandatory = offer->mandatory;
        status.target_version = offer->target_version;
        status.silent_allowed = silent;
        status.reason.reset();
    });

    if (!silent) {
        m_failures = 0;
        update_status([](StoreUpdateStatus& status) {
            status.reason = StoreUpdateReason::SilentNotAllowed;
            status.phase = StoreUpdatePhase::NeedsUser;
        });
        return;
    }
    // Must come before the download: the Ready phase that a download ends in is what allows an
    // automatic install. Stopping at NeedsUser blocks that, while run_install called for the user
    // does not test for the loop.
    if (restart_loop_detected())
        return;

    update_status([](StoreUpdateStatus& status) {
        status.phase = StoreUpdatePhase::Downloading;
        status.progress = 0;
    });
    // Without a cancel flag the progress callback leaves the gate alone. The scale stretches the
    // download's share to the full bar: a reported fraction of 0.4 becomes 0.4 / 0.8, or 50
    // percent.
    auto const download = m_parts.backend->download(new_install_progress(nullptr, kDownloadShare), new_cancel_flag(), kDownloadLimit);
    if (!download) {
        store_failure("store_update_download_failed", download.error());
    } else if (!*download) {
        // The store answered but had nothing to download, which counts as up to date and not as a
        // failure.
        m_failures = 0;
        update_status([](StoreUpdateStatus& status) { status = up_to_date_status(); });
        m_parts.log("store_update_none_after_download");
    } else if ((*download)->state == StorePackageUpdateState::Completed) {
        m_failures = 0;
        update_status([](StoreUpdateStatus& status) {
            status.phase = StoreUpdatePhase::Ready;
            status.progress.reset();
        });
        m_parts.log("store_update_downloaded");
    } else {
        set_status_failed(reason_for_state((*download)->state));
        m_parts.log(fmt::format("store_update_download_state state={} mandatory_failed={} retry_in_s={}",
            state_log_name((*download)->state), (*download)->mandatory_failed, retry_delay_secs()));
    }
}

// An update that was installed three times within a day without the version changing keeps
// failing to apply; downloading it again would only restart the application in a loop.
bool StoreUpdateController::restart_loop_detected()
{
    auto const marker = load_install_marker();
    // A clock that went back counts as within the window.
    if (!marker || marker->from != m_current_version || marker->attempts < kRestartLoopAttempts
        || unix_now() - marker->first_at > kMarkerWindowSeconds)
        return false;
    // For example, three attempts from the running version with the first two hours ago stop here;
    // with the first 25 hours ago, 90000 s exceeds the window and the download goes ahead.
    m_parts.log("store_update_auto_paused reason=restart_loop");
    update_status([](StoreUpdateStatus& status) {
        status.reason = StoreUpdateReason::RestartLoop;
        status.phase = StoreUpdatePhase::NeedsUser;
    });
    return true;
}

ProgressCallback StoreUpdateController::new_install_progress(CancelFlag cancel, double scale)
{
    // Holds the controller weakly, so a callback the backend still keeps does not prolong its
    // life; once it is gone, reports are dropped.
    return [weak = weak_from_this(), cancel = std::move(cancel), scale](StorePackageUpdateState state, double fraction) {
        auto const self = weak.lock();
        if (!self)
            return;
        // Runs for each report from that point on, not just the first, so the gate is asked to
        // settle repeatedly. It comes before the status update, so the decision does not wait for
        // listeners.
        if (cancel && (fraction >= kPointOfNoReturn || state == StorePackageUpdateState::Deploying))
            self->m_gate.settle_install(self->m_parts.recording_busy, cancel);
        double const share = std::clamp(fraction / scale, 0.0, 1.0);
        // A NaN passes through clamp unchanged, and rounding it has no defined result, so it is
        // shown as 0.
        auto const percent = static_cast<std::uint8_t>(std::lround(std::isnan(share) ? 0.0 : share * 100));
        self->update_status([percent](StoreUpdateStatus& status) { status.progress = percent; });
    };
}

// Order matters here: take the busy flag, pass the gate, save the marker and set the hook, then
// call the backend. The install may end the process at that call, so whatever the next start needs
// must be written before it. If the call returns without an install, the code after it undoes the
// marker and the hook.
StoreInstallOutcome StoreUpdateController::run_install(InstallTrigger trigger, std::uint64_t parent_window, bool hidden)
{
    if (!is_packaged())
        return StoreInstallOutcome::Unavailable;
    BusyHold const busy(m_busy);
    if (!busy.held()) {
        m_parts.log("store_update_install_skipped reason=busy");
        return StoreInstallOutcome::Busy;
    }

    StoreUpdateStatus const before = status_snapshot();
    // Uses the last check's answer when there is one; otherwise it asks now, and a failed query
    // means not silent.
    bool const silent = before.silent_allowed ? *before.silent_allowed : m_parts.backend->can_install_silently().value_or(false);
    // An automatic install must not open the store's window, so it is put off before any state
    // changes.
    if (trigger == InstallTrigger::Auto && !silent)
        return StoreInstallOutcome::Deferred;
    bool const was_ready = before.phase == StoreUpdatePhase::Ready;
    CancelFlag const cancel = new_cancel_flag();
    // A downloaded update installs quietly and quickly: once begun it is seen through. Any other
    // install can still give way to a recording that starts meanwhile.
    InstallAdmission const admission = m_gate.admit_install(
        m_parts.recording_busy, was_ready && silent ? CommitMode::CommitNow : CommitMode::CancellableUntilDeploy, cancel);
    if (admission == InstallAdmission::RefusedForRecording) {
        m_parts.log("store_update_install_refused reason=capture");
        return StoreInstallOutcome::Recording;
    }

    // The marker counts attempts from this version across the restart that the install causes.
    std::optional<std::string> const kept_marker = m_parts.markers->get();
    std::optional<InstallMarker> const marker = kept_marker ? parse_install_marker(*kept_marker) : std::nullopt;
    std::int64_t const now = unix_now();
    // Keeping first_at measures the day from the first attempt. With 2 attempts and the first
    // three hours ago, this one is saved as 3 with the same time; a marker older than a day, or
    // from another version, starts again at 1.
    InstallMarker const attempt = marker && marker->from == m_current_version && now - marker->first_at <= kMarkerWindowSeconds
        ? InstallMarker { m_current_version, marker->attempts + 1, marker->first_at }
        : InstallMarker { m_current_version, 1, now };
    m_parts.markers->save(install_marker_text(attempt));

    m_parts.install_hook(hidden ? InstallHookState::Hidden : InstallHookState::NotHidden);
    m_parts.log(fmt::format("store_update_install_started kind={} silent={} mandatory={} hidden={}", trigger_name(trigger), silent,
        before.mandatory, hidden));
    update_status([](StoreUpdateStatus& status) {
        status.phase = StoreUpdatePhase::Installing;
        status.reason.reset();
        status.progress.reset();
    });
    m_parts.checkpoint_before_install();

    // A committed install gets no flag in its callback, as the gate has nothing left to settle.
    // The backend receives the flag either way.
    ProgressCallback const progress = new_install_progress(admission == InstallAdmission::Committed ? nullptr : cancel, 1.0);
    // An update that is not Ready may still have to be downloaded, so it gets the longer limit of
    // 2700 s instead of 900 s.
    auto const result = silent
        ? m_parts.backend->install_silently(progress, cancel, was_ready ? kReadyInstallLimit : kDownloadLimit)
        : m_parts.backend->install_with_store_ui(parent_window, progress, cancel, kStoreUiInstallLimit);
    StoreInstallOutcome const outcome = install_outcome(result, trigger, before, cancel);

    // The busy flag stays held during this wait, so no check or install can start against the
    // occupied queue.
    if (m_gate.install_committed() && (outcome == StoreInstallOutcome::Canceled || outcome == StoreInstallOutcome::Failed))
        wait_for_install_queue();

    if (outcome == StoreInstallOutcome::Installed) {
        m_install_failures = 0;
        std::lock_guard lock(m_last_failed_install_mutex);
        m_last_failed_install.reset();
    } else {
        m_parts.install_hook(InstallHookState::Cleared);
        // An attempt that did not install does not count towards the restart loop.
        if (kept_marker)
            m_parts.markers->save(*kept_marker);
        else
            m_parts.markers->clear();
        // Only these outcomes delay the next automatic install. A cancel by the user, a recording
        // that took over or an empty answer is not counted.
        if (outcome == StoreInstallOutcome::Failed || (outcome == StoreInstallOutcome::Canceled && trigger == InstallTrigger::Auto)) {
            ++m_install_failures;
            std::lock_guard lock(m_last_failed_install_mutex);
            m_last_failed_install = m_parts.clock->now();
        }
        // The loop may be in a six-hour wait computed before this attempt. After a first failure
        // the wake shortens it to 120 s.
        fire_loop_wake();
    }
    // Reached on every path after admission; a return added in between would leave the gate with
    // an unfinished install. It comes last so that the marker and hook are restored before the
    // gate is free.
    m_gate.finish_install();
    return outcome;
}

StoreInstallOutcome StoreUpdateController::install_outcome(StoreResult<StoreOperationAnswer> const& result, InstallTrigger trigger,
    StoreUpdateStatus const& before, CancelFlag const& cancel)
{
    // Completion is tested before the cancel flag, so a flag raised too late does not report a
    // finished install as cancelled.
    bool const completed = result && *result && (*result)->state == StorePackageUpdateState::Completed;
    if (!completed && cancel->load()) {
        // Puts back the phase from before the attempt. An update that was Ready is Ready again and
        // can be installed after the recording, with no failure counted.
        update_status([&before](StoreUpdateStatus& status) {
            status.phase = before.phase;
            status.reason = before.reason;
            status.progress.reset();
        });
        m_parts.log("store_update_install_cancelled_for_capture");
        return StoreInstallOutcome::Recording;
    }
    if (!result) {
        StoreUpdateReason const reason = is_transient_store_error(result.error().code) ? StoreUpdateReason::Offline : StoreUpdateReason::StoreError;
        set_status_failed(reason);
        m_parts.log(fmt::format("store_update_install_failed code=0x{:08X} reason={}", result.error().code, reason_log_name(reason)));
        return StoreInstallOutcome::Failed;
    }
    if (!*result) {
        update_status([](StoreUpdateStatus& status) { status = up_to_date_status(); });
        m_parts.log("store_update_install_nothing_pending");
        return StoreInstallOutcome::None;
    }
    StoreOperationResult const answer = **result;
    if (completed) {
        update_status([](StoreUpdateStatus& status) {
            status.phase = StoreUpdatePhase::Installed;
            status.progress.reset();
        });
        m_parts.log("store_update_install_completed_app_still_running");
        return StoreInstallOutcome::Installed;
    }
    // The user's own cancel is a choice, not a failure: the update stays on offer and no back-off
    // begins.
    if (answer.state == StorePackageUpdateState::Canceled && trigger == InstallTrigger::User) {
        update_status([](StoreUpdateStatus& status) {
            status.reason = StoreUpdateReason::Canceled;
            status.phase = StoreUpdatePhase::NeedsUser;
            status.progress.reset();
        });
        m_parts.log("store_update_install_canceled_by_user");
        return StoreInstallOutcome::Canceled;
    }
    StoreUpdateReason const reason = reason_for_state(answer.state);
    set_status_failed(reason);
    m_parts.log(fmt::format("store_update_install_state state={} mandatory_failed={}", state_log_name(answer.state), answer.mandatory_failed));
    // Canceled is returned here only for an automatic install, as the user's was handled above;
    // run_install then counts it as a failure.
    return reason == StoreUpdateReason::Canceled ? StoreInstallOutcome::Canceled : StoreInstallOutcome::Failed;
}

// A committed install that failed may still hold the store's queue; the next attempt waits for it.
void StoreUpdateController::wait_for_install_queue()
{
    for (int poll = 0; poll < kQueuePolls; ++poll) {
        // An error from the query ends the wait just as an idle queue does.
        auto const busy = m_parts.backend->install_queue_busy();
        if (!busy || !*busy)
            return;
        m_parts.sleep(kQueuePollInterval);
    }
    m_parts.log("store_update_queue_still_busy");
}

// Installs only an update that is already downloaded, and only when nothing in the context speaks
// against it. It is cheap to call repeatedly: a reason to wait is logged when it differs from the
// last one, not on each call.
StoreInstallOutcome StoreUpdateController::auto_install_decision(InstallContext const& context)
{
    if (!is_packaged())
        return StoreInstallOutcome::Unavailable;
    StoreUpdateStatus const status = status_snapshot();
    if (status.phase != StoreUpdatePhase::Ready)
        return StoreInstallOutcome::Deferred;

    if (std::optional<InstallWaitReason> const reason = wait_reason(context, status.mandatory)) {
        bool changed = false;
        {
            std::lock_guard lock(m_wait_reason_mutex);
            changed = m_last_wait_reason != reason;
            m_last_wait_reason = reason;
        }
        if (changed)
            m_parts.log(fmt::format("store_update_install_waiting reason={} mandatory={}", wait_reason_name(*reason), status.mandatory));
        return StoreInstallOutcome::Deferred;
    }
    {
        // Forgetting the reason lets the same one be logged again if a later attempt has to wait.
        std::lock_guard lock(m_wait_reason_mutex);
        m_last_wait_reason.reset();
    }
    return run_install(InstallTrigger::Auto, context.parent_window, !context.main_window_shown);
}

// Returns the first reason that applies, so the log names one even when several hold. A mandatory
// update shortens only the idle time needed at the window; it still waits for back-off,
// recordings, imports and uploads.
std::optional<InstallWaitReason> StoreUpdateController::wait_reason(InstallContext const& context, bool mandatory) const
{
    std::optional<platform::Clock::Instant> last_failed;
    {
        std::lock_guard lock(m_last_failed_install_mutex);
        last_failed = m_last_failed_install;
    }
    // The limit is inclusive: after one failed install, the next is held back through second 120.
    if (last_failed && m_parts.clock->now() - *last_failed <= std::chrono::seconds(backoff_seconds(m_install_failures.load())))
        return InstallWaitReason::Backoff;
    if (context.recording_busy)
        return InstallWaitReason::Capture;
    if (context.importing)
        return InstallWaitReason::Import;
    if (context.uploading)
        return InstallWaitReason::Upload;
    if (context.seconds_since_start < kAutoInstallEarliestSeconds)
        return InstallWaitReason::TooEarly;
    if (context.main_window_shown) {
        // Without a known idle time the user counts as active at the window.
        auto const idle = context.idle_time.value_or(0s).count();
        // At an idle time of 900, an optional update waits if the window has focus and installs if
        // not. A mandatory one needs only 60. With the main window hidden, idle time is not
        // considered.
        bool const active = mandatory ? idle <= 59 : idle < 600 || (idle <= 1799 && context.main_window_focused);
        if (active)
            return InstallWaitReason::UserActive;
    }
    return std::nullopt;
}

void StoreUpdateController::fire_loop_wake()
{
    {
        std::lock_guard lock(m_wake_mutex);
        // Setting the flag under the mutex keeps a wake that arrives while the loop is busy with a
        // check; the next wait finds it and returns at once.
        m_wake_pending = true;
    }
    m_wake.notify_all();
}

void StoreUpdateController::background_loop(std::stop_token stop)
{
    {
        std::unique_lock lock(m_wake_mutex);
        // The predicate is never true, so only the delay or a stop request ends this wait, not a
        // wake.
        m_wake.wait_for(lock, stop, kFirstCheckDelay, [] { return false; });
    }
    while (!stop.stop_requested()) {
        (void)run_check();
        // A wake (an install that ended without installing) only computes the delay afresh.
        bool woken = true;
        while (woken && !stop.stop_requested()) {
            std::chrono::seconds const delay(retry_delay_secs());
            std::unique_lock lock(m_wake_mutex);
            // The result is the predicate's: true for a wake, which loops to recompute the delay,
            // and false for a timeout, which leads to the next check, or for a stop, which ends
            // both loops.
            woken = m_wake.wait_for(lock, stop, delay, [this] { return m_wake_pending; });
            m_wake_pending = false;
        }
    }
}

}
