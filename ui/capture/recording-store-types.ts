// What the recording store is: its state and actions as the views read and drive them, and what it
// needs of the core, the service, the meetings cache and the uploader.
import type { StoreApi } from 'zustand/vanilla';
import type { MeetingCreate } from '../base/api/records';
import type { RecordingSnapshot, StartRequest, StopSummary } from '../base/bridge/records';
import type { DurationBucket } from '../base/strings/format';
import type { NewMeeting } from './meeting-registration';
import type { DetectionPrompt } from './recording-rules';

export type { NewMeeting };

export type RecordingToast = 'discarded' | 'import_local_copy_failed' | 'import_no_local_copy' | 'duration_capped';

/** What a successful stop yields. */
export interface StopOutcome {
  meetingId: string | null;
  sessionId: string | null;
  durationSeconds: number;
}

export interface StartOptions {
  title?: string;
  source: string;
  entityId?: string | null;
  detectedPlatform?: string;
}

export interface DiscardOptions {
  source?: 'widget' | 'indicator';
  wasPaused?: boolean;
  recordingDurationBucket?: DurationBucket;
}

export type DiscardAnswer = 'ok' | 'failed';

/** What the store needs of the core, the service, the meetings cache and the uploader. */
export interface RecordingStoreDeps {
  core: {
    snapshot(): Promise<RecordingSnapshot>;
    getSetting(key: string): Promise<string | null>;
    startRecording(request: StartRequest): Promise<string>;
    attachMeeting(sessionId: string, meetingId: string): Promise<unknown>;
    setWidgetVisible(visible: boolean): Promise<unknown>;
    pauseRecording(): Promise<unknown>;
    resumeRecording(): Promise<unknown>;
    stopRecording(): Promise<StopSummary>;
    discardRecording(): Promise<StopSummary>;
    upsertDiscardTombstone(meetingId: string, idempotencyKey: string): Promise<unknown>;
    dismissCandidate(platform: string): Promise<unknown>;
    /** Subscribes to "mervalo://recording-state"; resolves to the unsubscription. */
    onRecordingState(listener: (snapshot: RecordingSnapshot) => void): Promise<() => void>;
  };
  service: {
    createMeeting(record: MeetingCreate): Promise<{ id?: string | null }>;
    discardMeeting(meetingId: string, body: { idempotency_key: string; reason: string }): Promise<unknown>;
    trackEvent(name: string, properties?: Record<string, unknown>): Promise<void>;
    /** The code of a failed service call, or null when the failure is not the service's. */
    errorCode(error: unknown): string | null;
  };
  meetings: {
    /** Shows the meeting as processing here and in the other windows. */
    markProcessing(meetingId: string): void;
    insertOptimistic(meeting: NewMeeting): void;
    invalidate(meetingId: string): void;
  };
  uploader: { start(): void; stop(): void; kick(): void };
  logDebug(message: string, data?: unknown): void;
  isDesktop(): boolean;
  randomUuid(): string;
  now(): number;
}

export interface RecordingStoreState {
  /** The last accepted snapshot, kept only while its recording runs or is paused. */
  snapshot: RecordingSnapshot | null;
  /** The core's state in the last accepted snapshot, whatever it was. */
  captureState: string | null;
  starting: boolean;
  stopping: boolean;
  discarding: boolean;
  errorCode: string | null;
  /** The last stop failed while the core still records. */
  stopFailed: boolean;
  candidate: DetectionPrompt | null;
  countdown: number | null;
  lastToast: RecordingToast | null;

  poll(): Promise<void>;
  receiveSnapshot(snapshot: RecordingSnapshot): void;
  startPolling(): void;
  stopPolling(): void;
  start(options: StartOptions): Promise<void>;
  pause(): Promise<void>;
  resume(): Promise<void>;
  stop(): Promise<StopOutcome | null>;
  discardActiveRecording(options?: DiscardOptions): Promise<DiscardAnswer>;
  showCandidate(prompt: DetectionPrompt): void;
  dismissCandidate(): void;
  beginCountdown(): void;
  cancelCountdown(): void;
  clearError(): void;
  showToast(toast: RecordingToast): void;
  clearToast(): void;
  /** Right before the process exits: polling stopped, the snapshot, candidate and countdown cleared. */
  clearForQuit(): void;
}

export type RecordingStore = StoreApi<RecordingStoreState>;

type RecordingStoreFields = { [K in keyof RecordingStoreState as RecordingStoreState[K] extends (...args: never[]) => unknown ? never : K]: RecordingStoreState[K] };

/** The fields of a store that has seen nothing yet. */
export const INITIAL_RECORDING_FIELDS: RecordingStoreFields = {
  snapshot: null,
  captureState: null,
  starting: false,
  stopping: false,
  discarding: false,
  errorCode: null,
  stopFailed: false,
  candidate: null,
  countdown: null,
  lastToast: null,
};
