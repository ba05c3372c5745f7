/*
 * Keeps the engine's shared state behind short locks: the state has one mutex, the marker and the
 * discarded list share another, and the active recording is reached through with_active. Changes
 * through set_state are checked against the transition table, while return_to_idle writes the
 * state directly. Questions about the live session look at the active recording first and then at
 * the marker.
 */
#include "recorder/recorder.h"

#include <algorithm>

#include "log/log.h"
#include "recorder/active_recording.h"

namespace mervalo::recorder {

// The clock and the file system are kept by reference and must outlive the recorder.
Recorder::Recorder(std::filesystem::path data_dir, std::shared_ptr<db::SharedDatabase> db, crypto::AudioKey audio_key,
    platform::Clock const& clock, audio::CaptureServices capture_services, platform::FileSystem& file_system,
    JoinLimits join_limits)
    : m_data_dir(std::move(data_dir))
    , m_db(std::move(db))
    , m_audio_key(audio_key)
    , m_clock(clock)
    , m_capture_services(std::move(capture_services))
    , m_file_system(file_system)
    , m_join_limits(join_limits)
{
}

// Defined here because destroying the unique_ptr needs the full ActiveRecording, which the header
// only declares.
Recorder::~Recorder() = default;

RecorderState Recorder::state() const
{
    std::lock_guard lock(m_state_mutex);
    return m_state;
}

Result<void> Recorder::set_state(RecorderState to)
{
    std::unique_lock lock(m_state_mutex);
    RecorderState const from = m_state;
    if (from == to)
        return {};
    if (!transition_allowed(from, to)) {
        lock.unlock();
        return fail(AppError::invalid_state(std::string(state_name(from)), std::string(state_name(to))));
    }
    m_state = to;
    // Released before logging, so that a slow log write does not hold up readers of the state.
    lock.unlock();
    log::info("mervalo_lib::recorder", "recording_state from={} to={}", state_name(from), state_name(to));
    return {};
}

// The table gives Finalized, Failed and Discarding no way out, so the engine leaves them through
// here.
void Recorder::return_to_idle()
{
    std::lock_guard lock(m_state_mutex);
    m_state = RecorderState::Idle;
}

void Recorder::mark_live_session(Uuid session_id)
{
    std::lock_guard lock(m_marker_mutex);
    m_live_session = session_id;
}

void Recorder::clear_live_session(Uuid session_id)
{
    std::lock_guard lock(m_marker_mutex);
    if (m_live_session == session_id)
        m_live_session.reset();
}

std::optional<Uuid> Recorder::live_session_marker() const
{
    std::lock_guard lock(m_marker_mutex);
    return m_live_session;
}

void Recorder::note_discarded_session(Uuid session_id)
{
    std::lock_guard lock(m_marker_mutex);
    m_discarded_sessions.push_back(session_id);
}

bool Recorder::was_discarded(Uuid session_id) const
{
    std::lock_guard lock(m_marker_mutex);
    return std::ranges::find(m_discarded_sessions, session_id) != m_discarded_sessions.end();
}

bool Recorder::is_recording_active()
{
    return with_active([](std::unique_ptr<ActiveRecording> const& active) { return active != nullptr; });
}

bool recording_busy(Recorder const& recorder)
{
    switch (recorder.state()) {
    case RecorderState::Preparing:
    case RecorderState::Recording:
    case RecorderState::Paused:
    case RecorderState::Finalizing:
    case RecorderState::Discarding: return true;
    default: return false;
    }
}

std::optional<Uuid> Recorder::live_session_id()
{
    // The marker is read while the active lock is held: start and discard swap marker and
    // recording within one hold, so the session is not missed between the two.
    return with_active([this](std::unique_ptr<ActiveRecording> const& active) -> std::optional<Uuid> {
        if (active)
            return active->session_id;
        return live_session_marker();
    });
}

}
