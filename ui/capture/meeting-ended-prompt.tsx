// The prompt that the meeting being recorded seems over: finish the recording, or keep recording.
import { CircleStop } from 'lucide-react';
import { Button } from '../base/kit/button';
import { Modal } from '../base/kit/modal';
import { uiStrings } from '../base/strings/ui-strings';
import './capture.css';

const texts = uiStrings.detectionEndPrompt;

export interface MeetingEndedPromptProps {
  open: boolean;
  /** The stop runs; the prompt shows progress. */
  finishing: boolean;
  onFinish(): void;
  onKeepRecording(): void;
}

export function MeetingEndedPrompt({ open, finishing, onFinish, onKeepRecording }: MeetingEndedPromptProps) {
  return (
    <Modal
      open={open}
      title={texts.title}
      onClose={onKeepRecording}
      closeDisabled={finishing}
      titleAbove={
        <span className="capture-prompt-icon">
          <CircleStop size={28} aria-hidden="true" />
        </span>
      }
      body={<p className="capture-prompt-line">{texts.whatHappens}</p>}
      footer={
        <>
          <Button variant="recording" label={texts.finish} loading={finishing} onClick={onFinish} />
          <Button variant="secondary" label={texts.keepRecording} disabled={finishing} onClick={onKeepRecording} />
        </>
      }
    />
  );
}
