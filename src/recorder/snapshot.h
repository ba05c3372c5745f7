#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/uuid.h"

namespace mervalo::platform {
class Shell;
}

namespace mervalo::recorder {

class Recorder;

// The recording as the interface sees it; it polls this every half second while recording.
struct RecordingSnapshot {
    std::string state { "idle" };
    std::optional<Uuid> session_id;
    std::optional<Uuid> meeting_id;
    std::string title;
    std::string source;
    std::uint64_t elapsed_seconds { 0 };
    std::optional<std::string> started_at;
    std::uint64_t paused_total_ms { 0 };
    std::optional<std::string> paused_at;
    float microphone_level { 0 };
    float system_level { 0 };
    std::uint32_t microphone_silent_seconds { 0 };
    std::uint32_t system_silent_seconds { 0 };
    std::uint32_t chunks_written { 0 };
    std::uint32_t uploads_done { 0 };
    std::uint32_t uploads_total { 0 };
    bool system_audio_fell_back { false };
    bool audio_device_changed { false };
    bool audio_device_recovering { false };
    bool disk_warning { false };
    bool writer_alive { true };
    bool chunks_failing { false };
    bool system_capture_unavailable { false };
    std::uint64_t captured_seconds { 0 };
};

inline constexpr std::string_view kRecordingStateEvent = "mervalo://recording-state";
// Below this much free space the interface warns that the disk is filling up.
inline constexpr std::uint64_t kDiskWarningBytes = 1'258'291'200;

[[nodiscard]] RecordingSnapshot build_recording_snapshot(Recorder&);
[[nodiscard]] nlohmann::ordered_json serialize_recording_snapshot(RecordingSnapshot const&);

// The chunk files in a session's folders. The recording being written counts those its writer
// has put there (its folders were new at its start and nothing else writes in them), so that the
// interface's status calls do not read thousands of entries; any other session's are read.
[[nodiscard]] std::uint32_t session_chunk_files(Recorder&, Uuid const& session_id);
void emit_recording_state(platform::Shell&, RecordingSnapshot const&);

// The tray's look for a recording or for none.
void update_tray_for_recording(platform::Shell&, bool recording);
// Hides the floating widget when nothing records.
void hide_widget_if_idle(platform::Shell&, Recorder&);

}
