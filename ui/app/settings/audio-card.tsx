// The Audio card: which microphone and which output device are recorded, and the audio check.
import { useCallback, useEffect, useState } from 'react';
import { AudioCheck } from '../../capture/audio-check/audio-check';
import type { AudioCheckStatus } from '../../capture/audio-check/audio-check-rules';
import { DEVICE_SETTING } from '../../capture/audio-check/probe-channel';
import { reportAudioCheck } from '../../capture/audio-check/report-audio-check';
import '../../capture/audio-check/audio-check.css';
import { bridge } from '../../base/bridge/bridge';
import type { AudioDevice } from '../../base/bridge/records';
import { isDesktop } from '../../base/bridge/shell';
import { hostOs } from '../../base/diagnostics/host';
import { Button } from '../../base/kit/button';
import { Card } from '../../base/kit/card';
import { Field } from '../../base/kit/field';
import { Select } from '../../base/kit/select';
import { uiStrings } from '../../base/strings/ui-strings';
import { useSetting } from './use-setting';

const texts = uiStrings.settings.audio;

interface Devices {
  microphones: AudioDevice[];
  outputs: AudioDevice[];
}

function useAudioDevices(): [Devices, () => void] {
  const [devices, setDevices] = useState<Devices>({ microphones: [], outputs: [] });
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    if (!isDesktop()) return;
    let mounted = true;
    void Promise.all([bridge.listAudioDevices(true).catch(() => []), bridge.listAudioDevices(false).catch(() => [])]).then(
      ([microphones, outputs]) => {
        if (mounted) setDevices({ microphones, outputs });
      },
    );
    return () => {
      mounted = false;
    };
  }, [generation]);
  return [devices, useCallback(() => setGeneration((value) => value + 1), [])];
}

/** A drop-down over the devices; the empty value is the system's default device. */
function DeviceField({ label, settingKey, devices }: { label: string; settingKey: string; devices: AudioDevice[] }) {
  const [chosen, choose] = useSetting(settingKey, '');
  const options = [{ value: '', label: texts.systemDefault }, ...devices.map((device) => ({ value: device.id, label: device.name }))];
  // A stored device that is no longer connected keeps its setting; the drop-down then shows the default.
  const shown = options.some((option) => option.value === chosen) ? chosen : '';
  return (
    <Field label={label}>
      {(id, describedBy) => (
        <Select
          id={id}
          aria-describedby={describedBy}
          value={shown}
          options={options}
          onChange={(event) => void choose(event.target.value).catch(() => {})}
        />
      )}
    </Field>
  );
}

export function AudioCard() {
  const [devices, refresh] = useAudioDevices();
  const [runs, setRuns] = useState(0);
  const os = hostOs();
  const report = (status: AudioCheckStatus) => reportAudioCheck(status, os, 'settings');
  return (
    <Card className="settings-card">
      <h2 className="settings-card-title">{uiStrings.settings.sections.audio}</h2>
      <DeviceField label={texts.microphone} settingKey={DEVICE_SETTING.microphone} devices={devices.microphones} />
      {/* On a Mac the system sound comes from screen capture, so there is no output to choose. */}
      {os !== 'macos' && <DeviceField label={texts.outputDevice} settingKey={DEVICE_SETTING.system} devices={devices.outputs} />}
      <p className="settings-hint">{uiStrings.audioCheck.settingsHint}</p>
      <div className="settings-actions">
        <Button
          variant="secondary"
          label={runs === 0 ? uiStrings.audioCheck.settingsButton : uiStrings.audioCheck.retry}
          onClick={() => setRuns((count) => count + 1)}
        />
        <Button variant="text" label={texts.refreshDevices} onClick={refresh} />
      </div>
      {runs > 0 && <AudioCheck key={runs} mac={os === 'macos'} onEvent={report} />}
      <p className="settings-muted">{texts.fallbackHint}</p>
    </Card>
  );
}
