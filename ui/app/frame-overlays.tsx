// The dialog the main frame draws above its routes that belongs to no other part: the quit
// confirmation.
import { ConfirmDialog } from '../base/kit/confirm-dialog';
import { uiStrings } from '../base/strings/ui-strings';
import type { QuitKind } from './frame-actions';

export interface QuitConfirmationState {
  open: boolean;
  /** What would be cut short; "idle" when nothing is (only the operator's preview shows it). */
  kind: QuitKind | 'idle';
  quitting: boolean;
}

const QUIT_BODIES = { recording: uiStrings.tray.quitConfirmRecording, upload: uiStrings.tray.quitConfirmUpload, idle: uiStrings.tray.quitConfirmIdle };

export function QuitConfirmation({ state, onConfirm, onCancel }: { state: QuitConfirmationState; onConfirm: () => void; onCancel: () => void }) {
  const tray = uiStrings.tray;
  const recording = state.kind === 'recording';
  return (
    <ConfirmDialog
      open={state.open}
      title={tray.quitConfirmTitle}
      body={QUIT_BODIES[state.kind]}
      confirmLabel={recording ? tray.quitAndSave : tray.quit}
      cancelLabel={uiStrings.common.cancel}
      loading={state.quitting}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}
