// What the main frame needs of the capture side (the recording store, the uploader, the recovery of
// interrupted recordings) and of the meetings cache, as small interfaces. Until those parts plug
// themselves in, inert stand-ins answer: nothing records.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { recoverInterruptedSessions } from '../../capture/crash-recovery';
import { uploader } from '../../capture/uploader';
import type { RecordingSnapshot } from '../bridge/records';

export type RecordingToast = 'discarded' | 'import_local_copy_failed' | 'import_no_local_copy' | 'duration_capped';

/** A detected meeting as the detection prompt shows it. */
export interface DetectionPrompt {
  platform: string;
  displayName: string;
  source: string;
  suggestedTitle: string | null;
  mode: 'ask' | 'automatic';
  countdownSeconds: number;
}

/** What a successful stop yields. */
export interface StopOutcome {
  meetingId: string | null;
  sessionId: string | null;
  durationSeconds: number;
}

/** The recording store as the frame and the signed-in layout read and drive it. */
export interface FrameRecordingStore {
  /** The live recording's last snapshot, held only while it records or is paused. */
  snapshot: RecordingSnapshot | null;
  stopping: boolean;
  discarding: boolean;
  /** A one-shot notice the signed-in layout shows. */
  lastToast: RecordingToast | null;
  showCandidate(prompt: DetectionPrompt): void;
  startPolling(): void;
  stopPolling(): void;
  /** Stops the live recording; null when nothing was stopped (the store keeps the error). */
  stop(): Promise<StopOutcome | null>;
  pause(): Promise<void>;
  showToast(toast: RecordingToast): void;
  clearToast(): void;
  /** Right before the process exits: polling stopped, the snapshot, candidate and countdown cleared. */
  clearForQuit(): void;
}

export interface UploaderStatus {
  online: boolean;
  inFlight: number;
  unsent: number;
  lastError: string | null;
}

export interface FrameUploader {
  start(): void;
  stop(): void;
  kick(): void;
  status(): UploaderStatus;
  /** Calls back at once with the current status and on every change; answers the unsubscription. */
  subscribe(listener: (status: UploaderStatus) => void): () => void;
}

export interface FramePorts {
  recording: StoreApi<FrameRecordingStore>;
  uploader: FrameUploader;
  /** Recovers recordings that an exit or a crash interrupted. */
  recoverInterruptedSessions(): Promise<void>;
  /** Shows a meeting as processing in this window's cached copies. */
  markMeetingProcessing(meetingId: string): void;
}

export const IDLE_UPLOADER_STATUS: UploaderStatus = { online: true, inFlight: 0, unsent: 0, lastError: null };

function inertRecordingStore(): StoreApi<FrameRecordingStore> {
  return createStore<FrameRecordingStore>()((set) => ({
    snapshot: null,
    stopping: false,
    discarding: false,
    lastToast: null,
    showCandidate: () => {},
    startPolling: () => {},
    stopPolling: () => {},
    stop: async () => null,
    pause: async () => {},
    showToast: (toast) => set({ lastToast: toast }),
    clearToast: () => set({ lastToast: null }),
    clearForQuit: () => set({ snapshot: null }),
  }));
}

export const framePorts: FramePorts = {
  recording: inertRecordingStore(),
  uploader,
  recoverInterruptedSessions: () =>
    recoverInterruptedSessions({
      liveSessionId: () => framePorts.recording.getState().snapshot?.session_id ?? null,
      markMeetingProcessing: (meetingId) => framePorts.markMeetingProcessing(meetingId),
      kickUploader: () => framePorts.uploader.kick(),
    }),
  markMeetingProcessing: () => {},
};

/** The capture side and the meetings cache plug in their parts before the frame mounts. */
export function plugFramePorts(parts: Partial<FramePorts>): void {
  Object.assign(framePorts, parts);
}
