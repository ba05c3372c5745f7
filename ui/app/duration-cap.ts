// A meeting is recorded for at most five hours; the page stops it ten seconds early so that the
// stop, not the core's hard cap, ends it with everything saved.
export const DURATION_CAP_SECONDS = 18_000;
export const CAP_STOP_AT_SECONDS = DURATION_CAP_SECONDS - 10;

export interface CapWatchInput {
  hasSnapshot: boolean;
  /** The snapshot's captured seconds, else the recording's elapsed seconds. */
  recordedSeconds: number;
  stopping: boolean;
}

/** Watches a recording's length and runs `stop` once when it reaches the cap. */
export function createDurationCapWatch(stop: () => Promise<unknown>) {
  let capStopPending = false;
  return (input: CapWatchInput): void => {
    if (!input.hasSnapshot || input.stopping || capStopPending) return;
    if (input.recordedSeconds < CAP_STOP_AT_SECONDS) return;
    capStopPending = true;
    void stop()
      .catch(() => {})
      .finally(() => {
        capStopPending = false;
      });
  };
}
