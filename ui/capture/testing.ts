// Stand-ins for the recording store and the uploader that tests plug into the main frame.
import { type Mock, vi } from 'vitest';
import { INITIAL_RECORDING_FIELDS } from './recording-store';
import type { RecoveryOutcome } from './crash-recovery';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { type FramePorts, type FrameRecordingStore, framePorts, IDLE_UPLOADER_STATUS, plugFramePorts, type StopOutcome, type UploaderStatus } from './frame-ports';

export interface FakeFramePorts {
  recording: StoreApi<FrameRecordingStore>;
  /** What the next `stop` yields; the stop settles when the test calls `settleStop`. */
  stopOutcome: StopOutcome | null;
  /** Stops that reached the core: like the real store, a stop while one runs yields null at once. */
  stopsStarted: number;
  settleStop(): void;
  uploaderStatus: UploaderStatus;
  uploader: { bindAccount: Mock<(userId: string | null) => void>; start: Mock<() => void>; stop: Mock<() => void>; kick: Mock<() => void> };
  markMeetingProcessing: Mock<(meetingId: string) => void>;
  recoverInterruptedSessions: Mock<() => Promise<RecoveryOutcome>>;
  restore(): void;
}

/** Plugs fakes into the frame's ports; `restore` puts back what was there. */
export function plugFakeFramePorts(): FakeFramePorts {
  const saved: FramePorts = { ...framePorts };
  let pendingStops: (() => void)[] = [];
  const fake: FakeFramePorts = {
    recording: createStore<FrameRecordingStore>()((set, get) => ({
      ...INITIAL_RECORDING_FIELDS,
      poll: vi.fn(async () => {}),
      receiveSnapshot: vi.fn(),
      start: vi.fn(async () => {}),
      resume: vi.fn(async () => {}),
      discardActiveRecording: vi.fn(async () => 'failed' as const),
      showCandidate: vi.fn(),
      dismissCandidate: vi.fn(),
      beginCountdown: vi.fn(),
      cancelCountdown: vi.fn(),
      clearError: vi.fn(),
      startPolling: vi.fn(),
      stopPolling: vi.fn(),
      stop: vi.fn(async () => {
        if (get().stopping) return null;
        fake.stopsStarted += 1;
        set({ stopping: true });
        await new Promise<void>((resolve) => pendingStops.push(resolve));
        set({ stopping: false, snapshot: fake.stopOutcome ? null : get().snapshot });
        return fake.stopOutcome;
      }),
      pause: vi.fn(async () => {}),
      showToast: vi.fn((toast) => set({ lastToast: toast })),
      clearToast: () => set({ lastToast: null }),
      clearForQuit: vi.fn(() => set({ snapshot: null })),
    })),
    stopOutcome: null,
    stopsStarted: 0,
    settleStop: () => {
      for (const settle of pendingStops.splice(0)) settle();
    },
    uploaderStatus: { ...IDLE_UPLOADER_STATUS },
    uploader: { bindAccount: vi.fn<(userId: string | null) => void>(), start: vi.fn<() => void>(), stop: vi.fn<() => void>(), kick: vi.fn<() => void>() },
    markMeetingProcessing: vi.fn<(meetingId: string) => void>(),
    recoverInterruptedSessions: vi.fn(async () => ({ keyMismatched: 0 })),
    restore: () => {
      pendingStops = [];
      plugFramePorts(saved);
    },
  };
  plugFramePorts({
    recording: fake.recording,
    uploader: {
      ...fake.uploader,
      status: () => fake.uploaderStatus,
      subscribe: (listener) => {
        listener(fake.uploaderStatus);
        return () => {};
      },
    },
    markMeetingProcessing: fake.markMeetingProcessing,
    recoverInterruptedSessions: fake.recoverInterruptedSessions,
  });
  return fake;
}
