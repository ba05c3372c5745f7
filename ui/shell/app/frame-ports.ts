// What the main frame needs of the capture side (the recording store, the uploader, the recovery of
// interrupted recordings) and of the meetings cache, as small interfaces that those parts plug
// into. The recording store, the uploader and the recovery are this page's own; until the meetings
// cache plugs in, inert stand-ins answer.
import type { StoreApi } from 'zustand/vanilla';
import { type RecoveryOutcome, recoverInterruptedSessions } from '../../capture/crash-recovery';
import { createPageRecordingStore } from '../../capture/page-recording-store';
import type { NewMeeting, RecordingStoreState } from '../../capture/recording-store';
import { createUploader } from '../../capture/uploader';
import { api } from '../../meetings/api/api';

export type { DetectionPrompt } from '../../capture/recording-rules';
export type { NewMeeting, RecordingToast, StopOutcome } from '../../capture/recording-store';

/** The recording store as the frame, the signed-in layout and the capture views read and drive it. */
export type FrameRecordingStore = RecordingStoreState;

export interface UploaderStatus {
  online: boolean;
  inFlight: number;
  unsent: number;
  lastError: string | null;
}

export interface FrameUploader {
  /** The signed-in account, null when signed out: recordings are made for it and its queued work alone is sent. */
  bindAccount(userId: string | null): void;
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
  recoverInterruptedSessions(): Promise<RecoveryOutcome>;
  /** Shows a meeting as processing in this window's cached copies. */
  markMeetingProcessing(meetingId: string): void;
  /** Puts a meeting just created for a new recording at the top of the cached meetings list. */
  showNewMeeting(meeting: NewMeeting): void;
  /** Marks the cached server data of a meeting as stale. */
  refreshMeeting(meetingId: string): void;
}

export const IDLE_UPLOADER_STATUS: UploaderStatus = { online: true, inFlight: 0, unsent: 0, lastError: null };

export const framePorts: FramePorts = {
  // The ports are read when the store acts, so parts plugged in later are the ones it reaches.
  recording: createPageRecordingStore({
    uploader: {
      start: () => framePorts.uploader.start(),
      stop: () => framePorts.uploader.stop(),
      kick: () => framePorts.uploader.kick(),
    },
    markMeetingProcessing: (meetingId) => framePorts.markMeetingProcessing(meetingId),
    showNewMeeting: (meeting) => framePorts.showNewMeeting(meeting),
    refreshMeeting: (meetingId) => framePorts.refreshMeeting(meetingId),
  }),
  uploader: createUploader(api, {
    registered: (meeting) => framePorts.showNewMeeting(meeting),
    changed: (meetingId) => framePorts.refreshMeeting(meetingId),
  }),
  recoverInterruptedSessions: () =>
    recoverInterruptedSessions({
      liveSessionId: () => framePorts.recording.getState().snapshot?.session_id ?? null,
      markMeetingProcessing: (meetingId) => framePorts.markMeetingProcessing(meetingId),
      kickUploader: () => framePorts.uploader.kick(),
    }),
  markMeetingProcessing: () => {},
  showNewMeeting: () => {},
  refreshMeeting: () => {},
};

/** The capture side and the meetings cache plug in their parts before the frame mounts. */
export function plugFramePorts(parts: Partial<FramePorts>): void {
  Object.assign(framePorts, parts);
}
