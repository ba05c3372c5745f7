// Why a recording could not start, in the words of the screens that start one.
import { Alert } from '../base/kit/alert';
import { Button } from '../base/kit/button';
import { invoke } from '../base/bridge/shell';
import { microphonePrivacySettingsUrl } from '../base/diagnostics/host';
import { uiStrings } from '../base/strings/ui-strings';

const START_FAILURE_TEXT: Readonly<Record<string, string>> = {
  already_recording: uiStrings.recording.alreadyRecording,
  update_installing: uiStrings.recording.updateInstalling,
  microphone_denied: uiStrings.onboarding.microphone.denied,
  disk_full: uiStrings.recording.diskCannotStart,
  audio_unavailable: uiStrings.recording.micUnavailable,
  no_output_device: uiStrings.onboarding.systemAudio.failed,
};

export function startFailureText(code: string): string {
  return START_FAILURE_TEXT[code] ?? uiStrings.recording.startFailed;
}

/** Opens a system settings pane; a desktop without such panes offers no link, so nothing happens. */
export function openSettingsPane(url: string | null): void {
  if (url) invoke('plugin:opener|open_url', { url }).catch(() => {});
}

export function StartFailure({ code }: { code: string }) {
  const settingsUrl = code === 'microphone_denied' ? microphonePrivacySettingsUrl() : null;
  return (
    <Alert
      tone="error"
      title={startFailureText(code)}
      action={
        settingsUrl && (
          <Button variant="secondary" label={uiStrings.onboarding.microphone.openSettings} onClick={() => openSettingsPane(settingsUrl)} />
        )
      }
    />
  );
}
