#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/capture.h"
#include "chunker/chunk_verdicts.h"
#include "crypto/sealed_blob.h"
#include "error/app_error.h"
#include "platform/file_system.h"
#include "recorder/recorder_state.h"
#include "util/uuid.h"

namespace mervalo::db {
class SharedDatabase;
}
namespace mervalo::platform {
class Clock;
}

namespace mervalo::recorder {

struct ActiveRecording;

// How long a stop or a discard waits for each thread of the recording before it leaves the
// thread to end on its own: a stop waits at most 40 seconds in all, a discard 18.
struct JoinLimits {
    std::chrono::milliseconds capture { std::chrono::seconds(5) };
    std::chrono::milliseconds writer_at_stop { std::chrono::seconds(30) };
    std::chrono::milliseconds writer_at_discard { std::chrono::seconds(8) };
};

// The recording engine's one shared object: the running recording, the engine's state, the
// session that is live while no recording is stored, and the lock that serialises stop,
// discard and the exit flush.
//
// Lock order, outermost first: the control lock, the active lock, then any one of the state
// lock, the live-session marker's lock and the database lock.
class Recorder {
public:
    Recorder(std::filesystem::path data_dir, std::shared_ptr<db::SharedDatabase>, crypto::AudioKey, platform::Clock const&,
        audio::CaptureServices, platform::FileSystem& = platform::system_file_system(), JoinLimits = {});
    ~Recorder();
    Recorder(Recorder const&) = delete;
    Recorder& operator=(Recorder const&) = delete;

    std::filesystem::path const& data_dir() const { return m_data_dir; }
    db::SharedDatabase& db() const { return *m_db; }
    std::shared_ptr<db::SharedDatabase> const& shared_db() const { return m_db; }
    crypto::AudioKey const& audio_key() const { return m_audio_key; }
    platform::Clock const& clock() const { return m_clock; }
    audio::CaptureServices const& capture_services() const { return m_capture_services; }
    platform::FileSystem& file_system() const { return m_file_system; }
    JoinLimits const& join_limits() const { return m_join_limits; }
    // What recovery found when it checked the chunks of interrupted recordings.
    chunker::ChunkVerdicts& chunk_verdicts() { return m_chunk_verdicts; }

    [[nodiscard]] RecorderState state() const;
    // The validated transition: asking for the current state changes nothing; an allowed change
    // logs "recording_state"; any other fails with InvalidState.
    [[nodiscard]] Result<void> set_state(RecorderState to);
    // Ends a start's clean-up, a stop or a discard, outside the transition table.
    void return_to_idle();

    void mark_live_session(Uuid);
    // Empties the marker only when it names this session.
    void clear_live_session(Uuid);
    [[nodiscard]] std::optional<Uuid> live_session_marker() const;

    // Sessions discarded since the process started. A meeting registration still on its way for
    // one of them must not bring its row back. Noted and read under the active lock, so that an
    // attach either lands before the discard takes the recording out or sees the discard.
    void note_discarded_session(Uuid);
    [[nodiscard]] bool was_discarded(Uuid) const;

    // Runs `work` with the running recording (null when none) under the active lock.
    template <typename Work>
    decltype(auto) with_active(Work&& work)
    {
        std::lock_guard lock(m_active_mutex);
        return std::forward<Work>(work)(m_active);
    }

    [[nodiscard]] bool is_recording_active();
    // The active recording's session, else the marker's, else none.
    [[nodiscard]] std::optional<Uuid> live_session_id();

    std::mutex& control_mutex() { return m_control_mutex; }

private:
    std::filesystem::path const m_data_dir;
    std::shared_ptr<db::SharedDatabase> const m_db;
    crypto::AudioKey const m_audio_key;
    platform::Clock const& m_clock;
    audio::CaptureServices const m_capture_services;
    platform::FileSystem& m_file_system;
    JoinLimits const m_join_limits;
    chunker::ChunkVerdicts m_chunk_verdicts;

    std::mutex m_control_mutex;
    std::mutex m_active_mutex;
    std::unique_ptr<ActiveRecording> m_active; // Guarded by m_active_mutex.
    mutable std::mutex m_state_mutex;
    RecorderState m_state { RecorderState::Idle }; // Guarded by m_state_mutex.
    mutable std::mutex m_marker_mutex;
    std::optional<Uuid> m_live_session; // Guarded by m_marker_mutex.
    std::vector<Uuid> m_discarded_sessions; // Guarded by m_marker_mutex.
};

// Whether a recording is under way: being prepared, running, paused, being finalised or being
// discarded. Unlike an active recording, this still holds while a stop finalises, so it is what
// keeps a store install from starting.
[[nodiscard]] bool recording_busy(Recorder const&);

}
