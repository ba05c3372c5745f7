// The core's records as they cross the bridge, checked where they enter the page. Objects keep keys
// that a schema does not name, so a field the core adds later reaches its reader unchanged. Every
// window loads the bridge, so its schemas use the schema library's small build (`zod/mini`); the
// full build stays in the main window's own chunks. A schema is built on its first use: a window
// meets few of these records before it shows its first screen, and most never.
import * as z from 'zod/mini';
import { onFirstUse } from '../first-use';

const uuid = z.string();
const nullableText = z.nullable(z.string());

export const CaptureChannel = onFirstUse(() => z.enum(['microphone', 'system']));
export type CaptureChannel = z.infer<ReturnType<typeof CaptureChannel>>;

export const MeetingPlatform = onFirstUse(() => z.enum(['zoom', 'google_meet', 'teams']));
export type MeetingPlatform = z.infer<ReturnType<typeof MeetingPlatform>>;

export const DetectionMode = onFirstUse(() => z.enum(['ask', 'automatic', 'off']));
export type DetectionMode = z.infer<ReturnType<typeof DetectionMode>>;

export const RecorderState = onFirstUse(() => z.enum([
  'idle',
  'preparing',
  'recording',
  'paused',
  'finalizing',
  'finalized',
  'failed',
  'discarding',
]));
export type RecorderState = z.infer<ReturnType<typeof RecorderState>>;

export const AudioDevice = onFirstUse(() => z.looseObject({ id: z.string(), name: z.string(), is_default: z.boolean() }));
export type AudioDevice = z.infer<ReturnType<typeof AudioDevice>>;

export const RecordingSnapshot = onFirstUse(() => z.looseObject({
  state: RecorderState(),
  session_id: z.nullable(uuid),
  meeting_id: z.nullable(uuid),
  title: z.optional(nullableText),
  source: z.optional(nullableText),
  elapsed_seconds: z.number(),
  started_at: nullableText,
  paused_at: nullableText,
  paused_total_ms: z.number(),
  microphone_silent_seconds: z.number(),
  system_silent_seconds: z.number(),
  uploads_done: z.number(),
  uploads_total: z.number(),
  audio_device_changed: z.boolean(),
  audio_device_recovering: z.boolean(),
  disk_warning: z.boolean(),
  writer_alive: z.boolean(),
  chunks_failing: z.boolean(),
  system_capture_unavailable: z.boolean(),
  captured_seconds: z.number(),
}));
export type RecordingSnapshot = z.infer<ReturnType<typeof RecordingSnapshot>>;

export const UploadQueueSnapshot = onFirstUse(() => z.looseObject({
  session_id: uuid,
  session_state: z.string(),
  has_server_meeting_id: z.boolean(),
  files_on_disk: z.number(),
  chunks_in_db: z.number(),
  queue_total: z.number(),
  queue_pending: z.number(),
  queue_failed: z.number(),
  queue_verified: z.number(),
  queue_abandoned: z.number(),
  finalization_status: nullableText,
  finalization_next_at: nullableText,
  next_pending_retry_at: nullableText,
}));
export type UploadQueueSnapshot = z.infer<ReturnType<typeof UploadQueueSnapshot>>;

export const StopSummary = onFirstUse(() => z.looseObject({
  session_id: uuid,
  meeting_id: z.nullable(uuid),
  duration_seconds: z.number(),
  chunk_count: z.number(),
  /** The stop gave up waiting for the chunk writer: the chunks it had not stored come back with the recovery after the next start. */
  left_for_recovery: z._default(z.boolean(), false),
  upload_handoff: z.nullable(UploadQueueSnapshot()),
}));
export type StopSummary = z.infer<ReturnType<typeof StopSummary>>;

export const SessionRecord = onFirstUse(() => z.looseObject({
  id: uuid,
  server_meeting_id: z.nullable(uuid),
  state: z.string(),
  title: z.string(),
  source: z.string(),
  entity_id: z.nullable(uuid),
  started_monotonic_ns: z.number(),
  started_wall_time: z.string(),
  ended_wall_time: nullableText,
  recovered: z.boolean(),
}));
export type SessionRecord = z.infer<ReturnType<typeof SessionRecord>>;

export const PendingUpload = onFirstUse(() => z.looseObject({
  queue_id: uuid,
  chunk_id: uuid,
  meeting_id: uuid,
  channel: CaptureChannel(),
  sequence: z.number(),
  sha256: z.string(),
  size_bytes: z.number(),
  duration_ms: z.number(),
  start_ms: z.number(),
  attempt_count: z.number(),
}));
export type PendingUpload = z.infer<ReturnType<typeof PendingUpload>>;

export const PendingRegistration = onFirstUse(() => z.looseObject({ session: SessionRecord(), attempt_count: z.number() }));
export type PendingRegistration = z.infer<ReturnType<typeof PendingRegistration>>;

export const ExpectedChunk = onFirstUse(() => z.looseObject({ channel: CaptureChannel(), sequence: z.number(), sha256: z.string() }));

export const PendingFinalization = onFirstUse(() => z.looseObject({
  session_id: uuid,
  meeting_id: uuid,
  ended_at: z.string(),
  duration_seconds: z.number(),
  recovered: z.boolean(),
  attempt_count: z.number(),
  expected_chunks: z.array(ExpectedChunk()),
}));
export type PendingFinalization = z.infer<ReturnType<typeof PendingFinalization>>;

export const DiscardTombstone = onFirstUse(() => z.looseObject({ meeting_id: uuid, idempotency_key: z.string(), retry_count: z.number() }));
export type DiscardTombstone = z.infer<ReturnType<typeof DiscardTombstone>>;

export const ChunkRecord = onFirstUse(() => z.looseObject({
  id: uuid,
  session_id: uuid,
  channel: CaptureChannel(),
  sequence: z.number(),
  path: z.string(),
  start_monotonic_ns: z.number(),
  sample_count: z.number(),
  duration_ms: z.number(),
  sha256: z.string(),
  size_bytes: z.number(),
}));
export type ChunkRecord = z.infer<ReturnType<typeof ChunkRecord>>;

export const RecoverableSession = onFirstUse(() => z.looseObject({
  session: SessionRecord(),
  chunks: z.array(ChunkRecord()),
  valid_chunks: z.number(),
  corrupt_chunks: z.number(),
  duration_seconds: z.number(),
  channels: z.array(z.string()),
  /** None of its chunks opens with this computer's key: it is neither recovered nor discarded. */
  key_mismatch: z._default(z.boolean(), false),
}));
export type RecoverableSession = z.infer<ReturnType<typeof RecoverableSession>>;

export const PlaybackAudio = onFirstUse(() => z.looseObject({
  path: z.string(),
  duration_seconds: z.number(),
}));
export type PlaybackAudio = z.infer<ReturnType<typeof PlaybackAudio>>;

export const DeleteAllLocalAudioResult = onFirstUse(() => z.looseObject({ deleted: z.number(), skipped: z.number() }));
export type DeleteAllLocalAudioResult = z.infer<ReturnType<typeof DeleteAllLocalAudioResult>>;

export const ImportFileInfo = onFirstUse(() => z.looseObject({ name: z.string(), sizeBytes: z.number(), extension: z.string() }));
export type ImportFileInfo = z.infer<ReturnType<typeof ImportFileInfo>>;

export const CachedMeeting = onFirstUse(() => z.looseObject({
  meeting_id: uuid,
  title: z.string(),
  entity_name: z.optional(nullableText),
  status: z.string(),
  started_at: z.optional(nullableText),
  duration_seconds: z.number(),
  cached_summary: z.optional(nullableText),
  audio_available: z.boolean(),
  local_session_id: z.optional(nullableText),
}));
export type CachedMeeting = z.infer<ReturnType<typeof CachedMeeting>>;

export const MeetingCandidate = onFirstUse(() => z.looseObject({
  platform: MeetingPlatform(),
  display_name: z.string(),
  source: z.string(),
  suggested_title: nullableText,
  confidence: z.number(),
  supports_process_loopback: z.boolean(),
  meeting_key: z.string(),
}));
export type MeetingCandidate = z.infer<ReturnType<typeof MeetingCandidate>>;

export const MeetingDetectedEvent = onFirstUse(() => z.looseObject({
  candidate: MeetingCandidate(),
  mode: DetectionMode(),
  countdownSeconds: z.number(),
}));
export type MeetingDetectedEvent = z.infer<ReturnType<typeof MeetingDetectedEvent>>;

export const StoreUpdateStatus = onFirstUse(() => z.looseObject({
  phase: z.enum([
    'unavailable',
    'idle',
    'checking',
    'up_to_date',
    'downloading',
    'ready',
    'installing',
    'installed',
    'needs_user',
    'error',
  ]),
  available: z.boolean(),
  mandatory: z.boolean(),
  silentAllowed: z.nullable(z.boolean()),
  reason: nullableText,
  progress: z.nullable(z.number()),
  targetVersion: nullableText,
}));
export type StoreUpdateStatus = z.infer<ReturnType<typeof StoreUpdateStatus>>;

export const StoreInstallOutcome = onFirstUse(() => z.enum([
  'none',
  'recording',
  'busy',
  'deferred',
  'failed',
  'installed',
  'unavailable',
  'canceled',
]));
export type StoreInstallOutcome = z.infer<ReturnType<typeof StoreInstallOutcome>>;

export const HttpResponseOut = onFirstUse(() => z.looseObject({
  status: z.number(),
  headers: z.record(z.string(), z.string()),
  body: z.string(),
}));
export type HttpResponseOut = z.infer<ReturnType<typeof HttpResponseOut>>;

export const UploadWorkReady = onFirstUse(() => z.looseObject({ sessionId: uuid, meetingId: z.nullable(uuid), queueCount: z.number() }));
export type UploadWorkReady = z.infer<ReturnType<typeof UploadWorkReady>>;

export const AudioProbeLevel = onFirstUse(() => z.looseObject({ channel: CaptureChannel(), level: z.number() }));
export type AudioProbeLevel = z.infer<ReturnType<typeof AudioProbeLevel>>;

/** What `start_recording` takes; an absent title is left out, the other optional fields travel as null. */
export interface StartRequest {
  title?: string;
  source: string;
  entity_id?: string | null;
  microphone_device_id?: string | null;
  output_device_id?: string | null;
  detected_platform?: MeetingPlatform | null;
}

export interface HttpRequestIn {
  method: string;
  url: string;
  headers?: Record<string, string>;
  body?: string | null;
}

export interface HttpPutBufferIn {
  bufferId: string;
  url: string;
  headers?: Record<string, string>;
}

export interface FinishImportArgs {
  stagingId: string;
  meetingId: string;
  title: string;
  durationMs: number;
}
