// The notice that the audio device changed under a running recording: "recovering" while the core
// reopens it, then "changed" for 8 seconds.
import { useEffect, useState } from 'react';
import type { DeviceNotice } from './recording-rules';

export const DEVICE_CHANGED_NOTICE_MS = 8_000;

interface Tracked {
  changed: boolean;
  recovering: boolean;
  notice: DeviceNotice;
  /** Counts the times "changed" was shown, so that each showing gets its own timer. */
  shown: number;
}

export function useDeviceChangeNotice(changed: boolean, recovering: boolean): DeviceNotice {
  const [tracked, setTracked] = useState<Tracked>({ changed: false, recovering: false, notice: null, shown: 0 });
  // The notice follows each change of the pair at once, in the render that sees it.
  if (tracked.changed !== changed || tracked.recovering !== recovering) {
    const showChanged = !recovering && changed && (!tracked.changed || tracked.recovering);
    setTracked({
      changed,
      recovering,
      notice: recovering ? 'recovering' : showChanged ? 'changed' : null,
      shown: showChanged ? tracked.shown + 1 : tracked.shown,
    });
  }
  const { notice, shown } = tracked;
  useEffect(() => {
    if (notice !== 'changed') return;
    const timer = setTimeout(() => setTracked((current) => (current.shown === shown ? { ...current, notice: null } : current)), DEVICE_CHANGED_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice, shown]);
  return notice;
}
