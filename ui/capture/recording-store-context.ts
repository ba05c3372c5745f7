// What the parts of the recording store share: its state, the ports it drives, and the count of
// accepted changes. Answers of the core arrive out of order with the store's own writes, so each
// accepted change bumps the count: a poll that began before a start, stop or discard wrote its
// state is dropped instead of undoing it.
import { shallow } from 'zustand/shallow';
import type { StoreApi } from 'zustand/vanilla';
import type { RecordingSnapshot } from '../base/bridge/records';
import { liveSnapshotOf } from './recording-rules';
import type { RecordingStoreDeps, RecordingStoreState } from './recording-store-types';

export interface RecordingStoreContext {
  deps: RecordingStoreDeps;
  set: StoreApi<RecordingStoreState>['setState'];
  get: () => RecordingStoreState;
  /** The number of changes accepted so far. */
  changes(): number;
  /** Counts a change the store writes itself. */
  countChange(): void;
  /** Accepts a snapshot as the store's view of the core. */
  accept(snapshot: RecordingSnapshot): void;
  /** The core's snapshot, or null when it cannot be read. */
  readSnapshot(): Promise<RecordingSnapshot | null>;
}

export const ignore = () => {};

export function recordingStoreContext(deps: RecordingStoreDeps, set: RecordingStoreContext['set'], get: RecordingStoreContext['get']): RecordingStoreContext {
  let accepted = 0;
  return {
    deps,
    set,
    get,
    changes: () => accepted,
    countChange: () => {
      accepted += 1;
    },
    accept(snapshot) {
      accepted += 1;
      const live = liveSnapshotOf(snapshot);
      // The polls go on while nothing records: an answer that changes nothing leaves the state as
      // it is, so that the views reading it do not render again twice a second.
      const current = get();
      if (current.captureState === snapshot.state && shallow(current.snapshot, live)) return;
      set({ snapshot: live, captureState: snapshot.state });
    },
    readSnapshot: () => deps.core.snapshot().catch(() => null),
  };
}
