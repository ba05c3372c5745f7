// The dialogs the main frame draws above its routes. The capture side's prompts and dialogs and the
// mandatory update dialog are drawn by their own parts; until those are mounted here, each slot
// marks only whether it is open, with the inputs the part will take.
import type { WidgetDiscardRequest } from '../bridge/events';
import { ConfirmDialog } from '../kit/confirm-dialog';
import { uiStrings } from '../strings/ui-strings';
import type { QuitKind } from './frame-actions';

function OverlaySlot({ name, open, detail }: { name: string; open: boolean; detail?: Record<string, string | number | boolean> }) {
  if (!open) return null;
  const data = Object.fromEntries(Object.entries(detail ?? {}).map(([key, value]) => [`data-${key}`, String(value)]));
  return <div data-overlay={name} hidden {...data} />;
}

export function DetectionPromptSlot() {
  return <OverlaySlot name="detection-prompt" open />;
}

/** What the meeting-ended prompt takes from the frame. */
export interface MeetingEndedPromptProps {
  open: boolean;
  /** The stop runs; the prompt shows progress. */
  finishing: boolean;
  onFinish(): void;
  onKeep(): void;
}

export function MeetingEndedPromptSlot(props: MeetingEndedPromptProps) {
  return <OverlaySlot name="meeting-ended-prompt" open={props.open} detail={{ finishing: props.finishing }} />;
}

export interface NewRecordingDialogProps {
  open: boolean;
  onClose(): void;
}

export function NewRecordingDialogSlot(props: NewRecordingDialogProps) {
  return <OverlaySlot name="new-recording-dialog" open={props.open} />;
}

export interface DiscardRecordingDialogProps {
  request: WidgetDiscardRequest | null;
  /** Clears the request, whether the recording was discarded or kept. */
  onClose(): void;
}

export function DiscardRecordingDialogSlot(props: DiscardRecordingDialogProps) {
  const { request } = props;
  return (
    <OverlaySlot
      name="discard-recording-dialog"
      open={request !== null}
      detail={{ source: 'widget', 'elapsed-seconds': request?.elapsedSeconds ?? 0, 'was-paused': request?.wasPaused ?? false }}
    />
  );
}

export function MandatoryUpdateDialogSlot() {
  return <OverlaySlot name="mandatory-update-dialog" open />;
}

export interface QuitConfirmationState {
  open: boolean;
  kind: QuitKind;
  quitting: boolean;
}

export function QuitConfirmation({ state, onConfirm, onCancel }: { state: QuitConfirmationState; onConfirm: () => void; onCancel: () => void }) {
  const tray = uiStrings.tray;
  const recording = state.kind === 'recording';
  return (
    <ConfirmDialog
      open={state.open}
      title={tray.quitConfirmTitle}
      body={recording ? tray.quitConfirmRecording : tray.quitConfirmUpload}
      confirmLabel={recording ? tray.quitAndSave : tray.quit}
      cancelLabel={uiStrings.common.cancel}
      loading={state.quitting}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}
