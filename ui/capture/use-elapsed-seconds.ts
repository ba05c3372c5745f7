// The live clock of a recording for a view: read again whenever the recording's identity or pause
// changes, and every second while it records (a paused clock stands still).
import { useEffect, useState } from 'react';
import type { RecordingSnapshot } from '../base/bridge/records';
import { elapsedRecordingSeconds } from './recording-rules';

const TICK_MS = 1_000;

export function useElapsedSeconds(snapshot: RecordingSnapshot | null): number {
  const [now, setNow] = useState(() => Date.now());
  const state = snapshot?.state;
  const live = state === 'recording' || state === 'paused';
  useEffect(() => {
    if (!live) return;
    setNow(Date.now());
    if (state !== 'recording') return;
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [live, state, snapshot?.session_id, snapshot?.started_at, snapshot?.paused_at]);
  return elapsedRecordingSeconds(snapshot, now);
}
