// The dialogs the main frame draws above its routes that belong to no other part: the quit
// confirmation, and a slot for the mandatory update dialog, which marks only that it is mounted until
// the update part draws it.
import { ConfirmDialog } from '../kit/confirm-dialog';
import { uiStrings } from '../strings/ui-strings';
import type { QuitKind } from './frame-actions';

function OverlaySlot({ name, open, detail }: { name: string; open: boolean; detail?: Record<string, string | number | boolean> }) {
  if (!open) return null;
  const data = Object.fromEntries(Object.entries(detail ?? {}).map(([key, value]) => [`data-${key}`, String(value)]));
  return <div data-overlay={name} hidden {...data} />;
}

export function MandatoryUpdateDialogSlot() {
  return <OverlaySlot name="mandatory-update-dialog" open />;
}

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
