// The Detection card: the detection mode of each meeting platform, which the detection thread reads
// from the core's settings.
import { useEffect, useState } from 'react';
import { bridge } from '../../base/bridge/bridge';
import type { DetectionMode, MeetingPlatform } from '../../base/bridge/records';
import { isDesktop } from '../../base/bridge/shell';
import { hostOs } from '../../base/diagnostics/host';
import { Alert } from '../../base/kit/alert';
import { Card } from '../../base/kit/card';
import { Select } from '../../base/kit/select';
import { uiStrings } from '../../base/strings/ui-strings';

const texts = uiStrings.settings.detection;
const modes = uiStrings.detectionModes;

const PLATFORMS: { platform: MeetingPlatform; label: string }[] = [
  { platform: 'zoom', label: texts.zoom },
  { platform: 'google_meet', label: texts.googleMeet },
  { platform: 'teams', label: texts.teams },
];

const MODE_OPTIONS: { value: DetectionMode; label: string }[] = [
  { value: 'ask', label: modes.ask },
  { value: 'automatic', label: modes.automatic },
  { value: 'off', label: modes.off },
];

const MODE_LINES: { label: string; hint: string }[] = [
  { label: modes.ask, hint: modes.askHint },
  { label: modes.automatic, hint: modes.automaticHint },
  { label: modes.off, hint: modes.offHint },
];

type Modes = Record<MeetingPlatform, DetectionMode>;
const ALL_ASK: Modes = { zoom: 'ask', google_meet: 'ask', teams: 'ask' };

function asMode(value: string | null | undefined): DetectionMode {
  return value === 'automatic' || value === 'off' ? value : 'ask';
}

function useDetectionModes(): [Modes, (platform: MeetingPlatform, mode: DetectionMode) => void] {
  const [shown, setShown] = useState(ALL_ASK);
  useEffect(() => {
    if (!isDesktop()) return;
    let mounted = true;
    void Promise.all(PLATFORMS.map(({ platform }) => bridge.getSetting(`detection.${platform}`).catch(() => null))).then(
      ([zoom, googleMeet, teams]) => {
        if (mounted) setShown({ zoom: asMode(zoom), google_meet: asMode(googleMeet), teams: asMode(teams) });
      },
    );
    return () => {
      mounted = false;
    };
  }, []);
  const change = (platform: MeetingPlatform, mode: DetectionMode) => {
    setShown((current) => ({ ...current, [platform]: mode }));
    if (isDesktop()) bridge.setDetectionMode(platform, mode).catch(() => {});
  };
  return [shown, change];
}

/** Under Wayland no program may read other windows' titles, so meetings in a browser window go unseen. */
function useWindowTitlesHidden(): boolean {
  const [hidden, setHidden] = useState(false);
  useEffect(() => {
    if (!isDesktop() || hostOs() !== 'linux') return;
    let mounted = true;
    bridge
      .screenRecordingGranted()
      .then((granted) => mounted && setHidden(!granted))
      .catch(() => {});
    return () => {
      mounted = false;
    };
  }, []);
  return hidden;
}

export function DetectionCard() {
  const [shown, change] = useDetectionModes();
  const titlesHidden = useWindowTitlesHidden();
  return (
    <Card className="settings-card">
      <h2 className="settings-card-title">{uiStrings.settings.sections.detection}</h2>
      <p className="settings-hint">{texts.hint}</p>
      <ul className="settings-mode-list">
        {MODE_LINES.map(({ label, hint }) => (
          <li key={label}>
            <strong>{label}</strong>: {hint}
          </li>
        ))}
      </ul>
      {titlesHidden && <Alert tone="warning" body={texts.windowTitlesHiddenLinux} />}
      {PLATFORMS.map(({ platform, label }) => (
        <div key={platform} className="settings-platform-row">
          <label htmlFor={`detection-${platform}`}>{label}</label>
          <Select
            id={`detection-${platform}`}
            value={shown[platform]}
            options={MODE_OPTIONS}
            onChange={(event) => change(platform, asMode(event.target.value))}
          />
        </div>
      ))}
    </Card>
  );
}
