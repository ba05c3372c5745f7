// The confirmation before the running recording is thrown away, asked from the recording panel or,
// through the main window, from the widget. Every way out but the destructive button keeps recording.
import { useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { serviceEvents } from '../base/api/service-events';
import { framePorts } from './frame-ports';
import { logDebug } from '../base/diagnostics/debug-log';
import { Alert } from '../base/kit/alert';
import { Button } from '../base/kit/button';
import { LiveAnnouncer } from '../base/kit/live-announcer';
import { Modal } from '../base/kit/modal';
import { durationBucket, formatDuration, formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { captureStateOf } from './recording-rules';
import './capture.css';

const texts = uiStrings.recording;
const FORM_ID = 'discard-recording-form';

export interface DiscardRecordingDialogProps {
  open: boolean;
  onClose(): void;
  elapsedSeconds: number;
  source?: 'widget' | 'indicator';
  wasPaused?: boolean;
}

export interface DiscardRecordingViewProps {
  open: boolean;
  elapsedSeconds: number;
  discarding: boolean;
  failed: boolean;
  onDiscard(): void;
  onKeep(): void;
}

/** The confirmation as drawn; keeping the recording is the default answer and holds the focus. */
export function DiscardRecordingView({ open, elapsedSeconds, discarding, failed, onDiscard, onKeep }: DiscardRecordingViewProps) {
  return (
    <Modal
      open={open}
      title={texts.discardConfirmTitle}
      onClose={onKeep}
      closeDisabled={discarding}
      closeOnOverlayPress
      body={
        <form
          id={FORM_ID}
          className="capture-prompt-body"
          onSubmit={(event) => {
            event.preventDefault();
            onKeep();
          }}
        >
          <p className="capture-prompt-line">{texts.discardConfirmBody}</p>
          <p className="capture-prompt-line">{formatText(texts.discardElapsed, { duration: formatDuration(elapsedSeconds) })}</p>
          {failed && <Alert tone="error" title={texts.discardFailed} />}
          <LiveAnnouncer message={discarding ? texts.discarding : texts.discardConfirmTitle} />
        </form>
      }
      footer={
        <>
          <Button variant="destructive" label={discarding ? texts.discarding : texts.discardConfirmAction} loading={discarding} onClick={onDiscard} />
          <Button autoFocus type="submit" form={FORM_ID} variant="secondary" label={texts.discardKeepRecording} disabled={discarding} />
        </>
      }
    />
  );
}

export function DiscardRecordingDialog({ open, onClose, elapsedSeconds, source = 'widget', wasPaused = false }: DiscardRecordingDialogProps) {
  const recording = framePorts.recording;
  const { discarding, errorCode } = useStore(recording);
  const view = useStore(recording, captureStateOf);
  const properties = { source, was_paused: wasPaused, recording_duration_bucket: durationBucket(elapsedSeconds) };
  const latest = useRef({ onClose, properties });
  latest.current = { onClose, properties };

  useEffect(() => {
    if (!open) return;
    recording.getState().clearError();
    void serviceEvents.trackEvent('recording_discard_confirmation_shown', latest.current.properties);
  }, [open, recording]);

  // The recording ended some other way meanwhile: nothing is left to discard. A failed discard
  // stays on screen until the user closes it, even when the recording is gone.
  const failed = errorCode !== null;
  useEffect(() => {
    if (open && !failed && (view === 'idle' || view === 'saving')) latest.current.onClose();
  }, [open, failed, view]);

  const cancel = () => {
    if (discarding) return;
    void serviceEvents.trackEvent('recording_discard_canceled', properties);
    onClose();
  };
  const confirm = async () => {
    logDebug('recording_discard_confirm_clicked', { source, elapsedSeconds });
    try {
      const answer = await recording
        .getState()
        .discardActiveRecording({ source, wasPaused, recordingDurationBucket: properties.recording_duration_bucket });
      logDebug(`recording_discard_confirm_result ${answer}`);
      if (answer === 'ok') latest.current.onClose();
    } catch (error) {
      logDebug(`recording_discard_confirm_threw ${String(error)}`);
    }
  };

  return (
    <DiscardRecordingView
      open={open}
      elapsedSeconds={elapsedSeconds}
      discarding={discarding}
      failed={failed}
      onDiscard={() => void confirm()}
      onKeep={cancel}
    />
  );
}
