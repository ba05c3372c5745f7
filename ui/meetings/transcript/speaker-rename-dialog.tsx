// Renaming one speaker of a transcript.
import { type FormEvent, useEffect, useId, useRef, useState } from 'react';
import { Button } from '../../base/kit/button';
import { Field } from '../../base/kit/field';
import { Modal } from '../../base/kit/modal';
import { TextInput } from '../../base/kit/text-input';
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';

const texts = uiStrings.transcript;
export const MAX_SPEAKER_NAME_CHARS = 80;
/** From this length on, the field counts its characters. */
const NAME_COUNTER_FROM = 70;
/** The field takes the focus once the dialog has settled. */
const FOCUS_DELAY_MS = 20;

export interface SpeakerRenameDialogProps {
  open: boolean;
  isLocal: boolean;
  initialName: string;
  saving: boolean;
  error: string | null;
  onClose(): void;
  onClearError(): void;
  onSave(name: string): void;
}

/** Why a name cannot be saved, or null when it can. */
export function speakerNameProblem(name: string): string | null {
  if (name.trim() === '') return texts.speakerNameRequired;
  if (name.length > MAX_SPEAKER_NAME_CHARS) return texts.speakerNameTooLong;
  return null;
}

export function SpeakerRenameDialog({ open, isLocal, initialName, saving, error, onClose, onClearError, onSave }: SpeakerRenameDialogProps) {
  const formId = useId();
  const input = useRef<HTMLInputElement>(null);
  const pointerFocus = useRef(false);
  const [name, setName] = useState(initialName);
  const [problem, setProblem] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setName(initialName);
    setProblem(null);
    const timer = setTimeout(() => {
      input.current?.focus();
      input.current?.select();
    }, FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open, initialName]);

  const close = () => {
    if (!saving) onClose();
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    save();
  };
  const save = () => {
    const found = speakerNameProblem(name);
    setProblem(found);
    if (found === null && !saving) onSave(name.trim());
  };
  const savable = name.trim() !== '' && name.trim() !== initialName.trim() && name.length <= MAX_SPEAKER_NAME_CHARS;
  const hint = name.length >= NAME_COUNTER_FROM ? formatText(texts.speakerNameMaxHint, { count: name.length, max: MAX_SPEAKER_NAME_CHARS }) : undefined;

  return (
    <Modal
      open={open}
      title={texts.renameSpeaker}
      onClose={close}
      closeOnEscape={!saving}
      closeDisabled={saving}
      body={
        <form id={formId} onSubmit={submit} className="speaker-rename-form">
          <Field label={texts.speakerName} hint={hint} error={problem ?? error ?? undefined}>
            {(id, describedBy) => (
              <TextInput
                ref={input}
                id={id}
                aria-describedby={describedBy}
                maxLength={MAX_SPEAKER_NAME_CHARS}
                value={name}
                onPointerDown={() => (pointerFocus.current = true)}
                onFocus={(event) => {
                  if (!pointerFocus.current) event.target.select();
                  pointerFocus.current = false;
                }}
                onKeyDown={(event) => {
                  // Enter saves even when the button is disabled, so that an empty name is told why.
                  if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
                  event.preventDefault();
                  save();
                }}
                onChange={(event) => {
                  setName(event.target.value);
                  setProblem(null);
                  if (error) onClearError();
                }}
              />
            )}
          </Field>
          <p className="speaker-rename-hint">{isLocal ? texts.renameLocalSpeakerHint : texts.renameSpeakerHint}</p>
        </form>
      }
      footer={
        <>
          <Button type="submit" form={formId} label={uiStrings.common.save} loading={saving} disabled={!savable} />
          <Button variant="secondary" label={uiStrings.common.cancel} disabled={saving} onClick={close} />
        </>
      }
    />
  );
}
