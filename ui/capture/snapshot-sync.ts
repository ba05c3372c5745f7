// How the recording store keeps up with the core. The core pushes "mervalo://recording-state"
// after every change it makes, so at rest the store only listens. It polls every 500 ms while its
// last known state is live or a stop or discard runs, for what the core does not push (levels,
// chunk counts, the clock of a pause), and all the time where it could not subscribe.
import type { RecordingSnapshot } from '../base/bridge/records';
import type { RecordingStoreContext } from './recording-store-context';
import type { RecordingStoreState } from './recording-store-types';

export const POLL_INTERVAL_MS = 500;
/** Timed polls skipped while one is unanswered, before that one counts as lost. */
const STALLED_POLL_TICKS = 10;
/** States of the core in which a recording is live or still ending. */
const POLLED_STATES = new Set(['recording', 'paused', 'finalizing', 'discarding']);

export type SnapshotSync = Pick<RecordingStoreState, 'poll' | 'receiveSnapshot' | 'startPolling' | 'stopPolling'> & {
  /** Whether polling runs. */
  polling(): boolean;
  /** Starts or stops the 500 ms timer as the state now asks; run after every change of the state. */
  keepTimerInStep(): void;
};

export function snapshotSync({ deps, get, changes, accept }: RecordingStoreContext): SnapshotSync {
  const { core } = deps;
  let polling = false;
  let pollTimer: ReturnType<typeof setInterval> | null = null;
  // A core slow to answer gets no second timed poll on top of the one it has not answered yet,
  // unless that one has gone unanswered so long that it will never be.
  let timedPoll: { skipped: number } | null = null;
  // Each subscription has its own number, so that one resolving after polling stopped (or after
  // polling started again) is ended instead of kept.
  let subscription = 0;
  let unsubscribe: (() => void) | null = null;
  let subscribeFailed = false;

  /** A poll of the timer's, unless the last one is still unanswered and not yet given up on. */
  function pollOnTimer() {
    if (timedPoll !== null && timedPoll.skipped < STALLED_POLL_TICKS) {
      timedPoll.skipped += 1;
      return;
    }
    const mine = { skipped: 0 };
    timedPoll = mine;
    void get()
      .poll()
      .finally(() => {
        if (timedPoll === mine) timedPoll = null;
      });
  }

  /** Whether the 500 ms timer should run now; the core pushes every change of an idle engine. */
  const wantsTimer = () => {
    if (!polling) return false;
    if (subscribeFailed) return true;
    const { captureState, stopping, discarding } = get();
    return stopping || discarding || (captureState !== null && POLLED_STATES.has(captureState));
  };

  function keepTimerInStep() {
    if (wantsTimer()) {
      pollTimer ??= setInterval(pollOnTimer, POLL_INTERVAL_MS);
    } else if (pollTimer !== null) {
      clearInterval(pollTimer);
      pollTimer = null;
    }
  }

  return {
    polling: () => polling,
    keepTimerInStep,

    async poll() {
      if (!deps.isDesktop() || get().discarding || get().stopping) return;
      const seq = changes();
      let snapshot: RecordingSnapshot;
      try {
        snapshot = await core.snapshot();
      } catch {
        return;
      }
      if (seq !== changes() || get().discarding || get().stopping) return;
      accept(snapshot);
    },

    receiveSnapshot(snapshot) {
      if (get().discarding || get().stopping) return;
      accept(snapshot);
    },

    startPolling() {
      if (!deps.isDesktop() || polling) return;
      polling = true;
      subscribeFailed = false;
      const current = ++subscription;
      core.onRecordingState((snapshot) => get().receiveSnapshot(snapshot)).then(
        (removal) => {
          if (current === subscription) unsubscribe = removal;
          else removal();
        },
        () => {
          if (current !== subscription) return;
          subscribeFailed = true;
          keepTimerInStep();
        },
      );
      pollOnTimer();
      keepTimerInStep();
    },

    stopPolling() {
      polling = false;
      subscription += 1;
      unsubscribe?.();
      unsubscribe = null;
      keepTimerInStep();
    },
  };
}
