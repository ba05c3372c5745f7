// The home screen's offer of the audio check: shown on the desktop until its card was closed once,
// to a user who has not recorded a meeting yet; how it was closed is kept in a core setting.
import { useEffect, useState } from 'react';
import { AudioCheckCard } from '../capture/audio-check/audio-check-card';
import { AUDIO_CHECK_SETTING, type AudioCheckClosing, showAudioCheckCard } from '../capture/audio-check/audio-check-rules';
import type { Meeting } from '../base/api/records';
import { bridge } from '../base/bridge/bridge';
import { isDesktop } from '../base/bridge/shell';

/** The stored value; undefined until it has been read, which happens only on the desktop. */
function useStoredClosing(): [string | null | undefined, (value: AudioCheckClosing) => void] {
  const [stored, setStored] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    if (!isDesktop()) return;
    let current = true;
    bridge
      .getSetting(AUDIO_CHECK_SETTING)
      .then((value) => current && setStored(value))
      .catch(() => {});
    return () => {
      current = false;
    };
  }, []);
  const close = (value: AudioCheckClosing) => {
    setStored(value);
    bridge.setSetting(AUDIO_CHECK_SETTING, value).catch(() => {});
  };
  return [stored, close];
}

export function HomeAudioCheck({ meetings }: { meetings: readonly Meeting[] | undefined }) {
  const [stored, close] = useStoredClosing();
  if (stored === undefined || !showAudioCheckCard(stored, meetings)) return null;
  return <AudioCheckCard onClose={close} />;
}
