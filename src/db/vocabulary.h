#pragma once

#include <string_view>

#include "crypto/audio_key.h"

// The values the application writes to the free-text state columns.
namespace mervalo::db {

// local_recording_sessions.state
namespace session_state {
inline constexpr std::string_view kRecording = "recording";
// Never written; counted as live by the recovery and finalisation queries.
inline constexpr std::string_view kPaused = "paused";
// Never written; counted as live or ending by the queue queries.
inline constexpr std::string_view kFinalizing = "finalizing";
// Fires the trigger that schedules the session's finalisation.
inline constexpr std::string_view kFinalized = "finalized";
inline constexpr std::string_view kDiscardRequested = "discard_requested";
inline constexpr std::string_view kDiscarded = "discarded";
inline constexpr std::string_view kRecoveryDeleted = "recovery_deleted";
inline constexpr std::string_view kKeptLocal = "kept_local";
// Never stored: what a snapshot reports for a session without a row.
inline constexpr std::string_view kMissing = "missing";
}

// upload_queue.status
namespace upload_status {
inline constexpr std::string_view kPending = "pending";
inline constexpr std::string_view kFailed = "failed";
// Never written; counted as unsent and abandoned by a discard.
inline constexpr std::string_view kSigning = "signing";
inline constexpr std::string_view kUploading = "uploading";
// Final: a verified job never changes again.
inline constexpr std::string_view kVerified = "verified";
inline constexpr std::string_view kAbandoned = "abandoned";
}

// local_session_sync.finalization_status
namespace finalization_status {
inline constexpr std::string_view kWaiting = "waiting";
inline constexpr std::string_view kPending = "pending";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kDone = "done";
// Never stored: what a snapshot reports for a session without a sync row.
inline constexpr std::string_view kMissing = "missing";
}

// local_audio_chunks.state
inline constexpr std::string_view kChunkStateClosed = "closed";

// local_recording_sessions.encryption_key_id of every row this application writes: the audio
// key in the key store, named as its marker. The schema's default "dpapi-v1" is never written.
inline constexpr std::string_view kEncryptionKeyId = crypto::kKeyStoreMarker;

}
