// A plain setting of the core as a settings card shows it: the default until the stored value has
// been read, then the stored value; outside the desktop shell the value lives in the page alone.
import { useCallback, useEffect, useState } from 'react';
import { bridge } from '../../base/bridge/bridge';
import { isDesktop } from '../../base/bridge/shell';

export type SettingSetter = (value: string) => Promise<void>;

/** Reads `key` once when the card mounts; the setter shows the new value first, then stores it and passes a failure on. */
export function useSetting(key: string, fallback: string): [string, SettingSetter] {
  const [value, setValue] = useState(fallback);

  useEffect(() => {
    if (!isDesktop()) return;
    let mounted = true;
    bridge
      .getSetting(key)
      .then((stored) => {
        if (mounted && stored !== null) setValue(stored);
      })
      .catch(() => {});
    return () => {
      mounted = false;
    };
  }, [key]);

  const store = useCallback(
    async (next: string) => {
      setValue(next);
      if (isDesktop()) await bridge.setSetting(key, next);
    },
    [key],
  );

  return [value, store];
}
