// The page's one container of recording state. It mirrors the core's active recording, is the
// only place that starts, pauses, resumes, stops and discards a recording, and holds the meeting
// detection just announced. Every window has its own instance on the same core.
//
// The store is put together here from its parts, each with a module of its own: keeping up with
// the core, the commands, the discard, the meeting registration on start and the detection prompt.
import { createStore } from 'zustand/vanilla';
import { detectionCandidate } from './detection-candidate';
import { recordingCommands } from './recording-commands';
import { recordingDiscard } from './recording-discard';
import { recordingStoreContext } from './recording-store-context';
import { INITIAL_RECORDING_FIELDS, type RecordingStore, type RecordingStoreDeps, type RecordingStoreState } from './recording-store-types';
import { snapshotSync } from './snapshot-sync';
import { startRegistrations } from './start-registration';

export * from './recording-store-types';
export { POLL_INTERVAL_MS } from './snapshot-sync';

export function createRecordingStore(deps: RecordingStoreDeps): RecordingStore {
  let keepTimerInStep = () => {};
  const store = createStore<RecordingStoreState>()((set, get) => {
    const context = recordingStoreContext(deps, set, get);
    const sync = snapshotSync(context);
    const registrations = startRegistrations(context);
    const candidate = detectionCandidate(context);
    keepTimerInStep = sync.keepTimerInStep;
    return {
      ...INITIAL_RECORDING_FIELDS,
      poll: sync.poll,
      receiveSnapshot: sync.receiveSnapshot,
      startPolling: sync.startPolling,
      stopPolling: sync.stopPolling,
      ...recordingCommands(context, sync, registrations, candidate),
      discardActiveRecording: recordingDiscard(context, registrations),
      showCandidate: candidate.showCandidate,
      dismissCandidate: candidate.dismissCandidate,
      beginCountdown: candidate.beginCountdown,
      cancelCountdown: candidate.cancelCountdown,
      clearError: () => set({ errorCode: null }),
      showToast: (toast) => set({ lastToast: toast }),
      clearToast: () => set({ lastToast: null }),

      clearForQuit() {
        get().stopPolling();
        candidate.stopCountdownTimer();
        set({ snapshot: null, candidate: null, countdown: null });
      },
    };
  });
  store.subscribe(() => keepTimerInStep());
  return store;
}
