#pragma once

#include <atomic>
#include <functional>
#include <utility>
#include <memory>
#include <mutex>

#include "error/app_error.h"
#include "store_update/log_sink.h"

namespace mervalo::store_update {

// Shared with the store back end, which watches it and stops the install once it is set.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
[[nodiscard]] CancelFlag new_cancel_flag();

// Answers whether a recording is active right now.
using RecordingBusyProbe = std::function<bool()>;

enum class InstallAdmission { RefusedForRecording, Committed, Cancellable };
enum class CommitMode { CommitNow, CancellableUntilDeploy };

// Decides, between a store install and a recording's start, which one wins. A start holds the
// gate for its whole run; an install takes it only to ask whether a recording is active and to
// record whether it can still be cancelled. So either the install is refused or committed before
// the recording starts, or the recording cancels it first; never both at once.
//
// Lock order: the gate is the outermost lock of the process. The pending cancel handle has a
// lock of its own, taken only inside the gate or alone.
class InstallGate {
public:
    // Keeps other starts and installs out until the recording's start has finished.
    class RecordingStartHold {
    public:
        explicit RecordingStartHold(std::unique_lock<std::mutex> lock)
            : m_lock(std::move(lock))
        {
        }

    private:
        std::unique_lock<std::mutex> m_lock;
    };

    explicit InstallGate(LogSink);

    // For a recording's start: fails with UpdateInstalling once an install is past its point of
    // no return; otherwise cancels a pending install and keeps the gate until the hold is dropped.
    [[nodiscard]] Result<RecordingStartHold> hold_for_recording_start();

    // For an install about to begin: refused while a recording is active; otherwise committed at
    // once, or cancellable through `cancel` until it reaches its point of no return.
    [[nodiscard]] InstallAdmission admit_install(RecordingBusyProbe const&, CommitMode, CancelFlag cancel);

    // For an install reaching its point of no return with `cancel` as its handle: cancels it when
    // a recording is active, commits it otherwise. Does nothing once either has happened.
    void settle_install(RecordingBusyProbe const&, CancelFlag const& cancel);

    // For an install that has ended, whatever its outcome.
    void finish_install();

    [[nodiscard]] bool install_committed() const { return m_committed.load(); }

private:
    [[nodiscard]] CancelFlag take_pending_cancel();

    LogSink m_log;
    std::mutex m_gate;
    std::atomic<bool> m_committed { false };
    std::mutex m_pending_mutex;
    CancelFlag m_pending_cancel; // Guarded by m_pending_mutex.
};

}
