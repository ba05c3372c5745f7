#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "store_update/install_gate.h"
#include "store_update/install_marker.h"
#include "store_update/log_sink.h"
#include "store_update/status.h"
#include "store_update/store_backend.h"

namespace mervalo::store_update {

enum class Packaging { NotPackaged, Packaged };
enum class InstallTrigger { Auto, User };

enum class StoreInstallOutcome : std::uint8_t { Unavailable, None, Canceled, Installed, Failed, Busy, Recording, Deferred };
[[nodiscard]] std::string_view outcome_text(StoreInstallOutcome);

enum class InstallWaitReason : std::uint8_t { Capture, Upload, Import, TooEarly, UserActive, Backoff };

// What the install hook hears: whether the main window is hidden while an install runs, and
// that an install ended without installing.
enum class InstallHookState { Hidden, NotHidden, Cleared };

// The parts the service is built from, so that every outside effect can be replaced in tests.
struct StoreUpdateParts {
    std::unique_ptr<StoreBackend> backend;
    std::unique_ptr<InstallMarkerStore> markers;
    LogSink log;
    std::function<void(StoreUpdateStatus const&)> emit_status;
    std::function<void(InstallHookState)> install_hook;
    RecordingBusyProbe recording_busy;
    std::function<void()> checkpoint_before_install;
    std::shared_ptr<platform::Clock const> clock;
    std::function<void(std::chrono::seconds)> sleep;
};

// What the automatic install looks at before it may start.
struct InstallContext {
    double seconds_since_start = 0;
    bool recording_busy = false;
    bool uploading = false;
    bool importing = false;
    bool main_window_shown = false;
    bool main_window_focused = false;
    std::optional<std::chrono::seconds> idle_time;
    std::uint64_t parent_window = 0;
};

// Checks the store for updates of a store-packaged edition, downloads them in the background
// and installs them when that disturbs nobody. Not packaged, it only reports "unavailable".
// Checks and installs exclude each other through one busy flag: whoever finds it taken gives
// up at once. Shared by reference counting; the progress callbacks hold it weakly.
class StoreUpdateController : public std::enable_shared_from_this<StoreUpdateController> {
public:
    [[nodiscard]] static std::shared_ptr<StoreUpdateController> create(std::string current_version, Packaging, StoreUpdateParts);
    ~StoreUpdateController();
    StoreUpdateController(StoreUpdateController const&) = delete;
    StoreUpdateController& operator=(StoreUpdateController const&) = delete;

    // Set-up: reports the previous install attempt and starts the background checks when
    // packaged; otherwise logs that the service is unavailable.
    void start();

    [[nodiscard]] StoreUpdateStatus status_snapshot() const;
    // One check pass, with the download of an update found; blocks. Answers the status after.
    StoreUpdateStatus run_check();
    // Seconds until the next background check: short after a few failures, else six hours.
    [[nodiscard]] std::uint64_t retry_delay_secs() const;
    // Blocks until the install ends.
    StoreInstallOutcome run_install(InstallTrigger, std::uint64_t parent_window, bool hidden);
    // Installs a downloaded update when nothing important is going on; blocks.
    StoreInstallOutcome auto_install_decision(InstallContext const&);

    [[nodiscard]] bool is_packaged() const { return m_packaging == Packaging::Packaged; }
    [[nodiscard]] std::string const& current_version() const { return m_current_version; }
    [[nodiscard]] double seconds_since_start() const;
    [[nodiscard]] bool recording_busy() const { return m_parts.recording_busy(); }
    // Held by a recording's start, which cancels a pending install or fails once one is committed.
    [[nodiscard]] InstallGate& install_gate() { return m_gate; }

    // A progress callback for the store: shows the percentage (fraction over `scale`) and, with
    // a cancel handle, settles the install at its point of no return.
    [[nodiscard]] ProgressCallback new_install_progress(CancelFlag cancel, double scale);

    [[nodiscard]] static bool is_transient_store_error(std::uint32_t code);

private:
    StoreUpdateController(std::string current_version, Packaging, StoreUpdateParts);

    template <typename Change>
    void update_status(Change);
    void set_status_failed(StoreUpdateReason);
    [[nodiscard]] std::int64_t unix_now() const;
    [[nodiscard]] std::optional<InstallMarker> load_install_marker() const;

    void check_pass();
    void download_update();
    [[nodiscard]] bool restart_loop_detected();
    [[nodiscard]] StoreInstallOutcome install_outcome(StoreResult<StoreOperationAnswer> const&, InstallTrigger,
        StoreUpdateStatus const& before, CancelFlag const&);
    void wait_for_install_queue();
    [[nodiscard]] std::optional<InstallWaitReason> wait_reason(InstallContext const&, bool mandatory) const;

    void background_loop(std::stop_token);
    void fire_loop_wake();

    std::string const m_current_version;
    Packaging const m_packaging;
    StoreUpdateParts m_parts;
    platform::Clock::Instant const m_started;
    InstallGate m_gate;

    mutable std::mutex m_status_mutex;
    StoreUpdateStatus m_status; // Guarded by m_status_mutex.

    std::atomic<bool> m_busy { false };
    std::atomic<std::uint32_t> m_failures { 0 };
    std::atomic<std::uint32_t> m_install_failures { 0 };
    mutable std::mutex m_last_failed_install_mutex;
    std::optional<platform::Clock::Instant> m_last_failed_install; // Guarded by m_last_failed_install_mutex.
    std::mutex m_wait_reason_mutex;
    std::optional<InstallWaitReason> m_last_wait_reason; // Guarded by m_wait_reason_mutex.

    std::mutex m_wake_mutex;
    std::condition_variable_any m_wake;
    bool m_wake_pending = false; // Guarded by m_wake_mutex.
    std::jthread m_loop; // last, so it stops before the rest goes
};

}
