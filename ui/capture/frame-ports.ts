// The capture side as the main frame, the widget and the meeting screens reach it: the recording
// store, the uploader and the recovery of interrupted recordings, set up here, and the meetings
// cache's hooks, which the app plugs in before the frame mounts; until then inert stand-ins answer.
import type { StoreApi } from 'zustand/vanilla';
import { type RecoveryOutcome, recoverInterruptedSessions } from './crash-recovery';
import { createPageRecordingStore } from './page-recording-store';
import type { NewMeeting, RecordingStoreState } from './recording-store';
import { createUploader } from './uploader';
import type { FrameUploader } from './uploader-port';
import { captureApi } from './capture-api';

export type { DetectionPrompt } from './recording-rules';
export type { NewMeeting, RecordingToast, StopOutcome } from './recording-store';
export { type FrameUploader, IDLE_UPLOADER_STATUS, type UploaderStatus } from './uploader-port';

/** The recording store as the frame, the signed-in layout and the capture views read and drive it. */
export type FrameRecordingStore = RecordingStoreState;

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
  uploader: createUploader(captureApi, {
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
