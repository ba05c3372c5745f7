/*
 * Settles the contest between installs and recording starts with one mutex and a committed flag.
 * The recording probe is called under the gate, so no start can slip in between its answer and the
 * decision. An install passes admit_install, then settle_install if it was cancellable, and ends
 * with finish_install, which lets recordings start again.
 */
#include "store_update/install_gate.h"

namespace mervalo::store_update {

CancelFlag new_cancel_flag()
{
    return std::make_shared<std::atomic<bool>>(false);
}

InstallGate::InstallGate(LogSink log)
    : m_log(std::move(log))
{
}

Result<InstallGate::RecordingStartHold> InstallGate::hold_for_recording_start()
{
    std::unique_lock lock(m_gate);
    if (m_committed.load())
        return fail(AppError::update_installing());
    // Taking the handle empties the slot, so a second start finds null and neither sets the flag
    // nor logs again.
    if (CancelFlag const cancel = take_pending_cancel()) {
        cancel->store(true);
        m_log("store_update_install_cancel reason=capture_started");
    }
    return RecordingStartHold(std::move(lock));
}

InstallAdmission InstallGate::admit_install(RecordingBusyProbe const& recording_busy, CommitMode mode, CancelFlag cancel)
{
    std::lock_guard lock(m_gate);
    if (recording_busy())
        return InstallAdmission::RefusedForRecording;
    if (mode == CommitMode::CommitNow) {
        m_committed.store(true);
        return InstallAdmission::Committed;
    }
    std::lock_guard pending(m_pending_mutex);
    m_pending_cancel = std::move(cancel);
    return InstallAdmission::Cancellable;
}

void InstallGate::settle_install(RecordingBusyProbe const& recording_busy, CancelFlag const& cancel)
{
    std::lock_guard lock(m_gate);
    // A cancel already set by a recording's start has to stand; committing over it would let both
    // go ahead.
    if (m_committed.load() || cancel->load())
        return;
    if (recording_busy()) {
        cancel->store(true);
        m_log("store_update_install_cancel reason=capture_running");
        return;
    }
    m_committed.store(true);
    (void)take_pending_cancel();
}

void InstallGate::finish_install()
{
    (void)take_pending_cancel();
    m_committed.store(false);
}

CancelFlag InstallGate::take_pending_cancel()
{
    std::lock_guard pending(m_pending_mutex);
    return std::exchange(m_pending_cancel, nullptr);
}

}
