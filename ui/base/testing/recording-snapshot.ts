// A recording snapshot as the core reports it, for tests.
import type { RecordingSnapshot } from '../bridge/records';

/** A live recording of one minute unless `fields` say otherwise. */
export function recordingSnapshot(fields: Partial<RecordingSnapshot> = {}): RecordingSnapshot {
  return {
    state: 'recording',
    session_id: '6f1c2b1e-8a43-4c1e-9d7a-2b5f0e3c4d11',
    meeting_id: null,
    elapsed_seconds: 60,
    started_at: '2026-12-16T10:00:00Z',
    paused_at: null,
    paused_total_ms: 0,
    microphone_silent_seconds: 0,
    system_silent_seconds: 0,
    uploads_done: 0,
    uploads_total: 0,
    audio_device_changed: false,
    audio_device_recovering: false,
    disk_warning: false,
    writer_alive: true,
    chunks_failing: false,
    system_capture_unavailable: false,
    captured_seconds: 60,
    ...fields,
  };
}
