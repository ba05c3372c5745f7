// The dialog before a recording started by hand: an optional meeting name and an optional person or
// company the meeting belongs to.
import { ShieldCheck } from 'lucide-react';
import { type FormEvent, type RefObject, useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import type { Entity } from '../base/api/records';
import { EntityPicker } from '../meetings';
import { useEntities } from '../meetings';
import { framePorts } from './frame-ports';
import { Button } from '../base/kit/button';
import { Field } from '../base/kit/field';
import { Modal } from '../base/kit/modal';
import { TextInput } from '../base/kit/text-input';
import { uiStrings } from '../base/strings/ui-strings';
import { StartFailure } from './start-failure';
import './capture.css';

const texts = uiStrings.recording;
const FORM_ID = 'start-recording-form';
export const MEETING_NAME_MAX_LENGTH = 200;

export interface NewRecordingDialogProps {
  open: boolean;
  onClose(): void;
}

export interface NewRecordingViewProps {
  open: boolean;
  name: string;
  onNameChange(name: string): void;
  entityId: string;
  onEntityChange(entityId: string): void;
  entities: readonly Entity[];
  entitiesLoading: boolean;
  starting: boolean;
  errorCode: string | null;
  nameInput?: RefObject<HTMLInputElement | null>;
  onSubmit(event: FormEvent): void;
  onClose(): void;
}

/** The dialog as drawn; the caller holds the fields and decides what the start does. */
export function NewRecordingView({
  open,
  name,
  onNameChange,
  entityId,
  onEntityChange,
  entities,
  entitiesLoading,
  starting,
  errorCode,
  nameInput,
  onSubmit,
  onClose,
}: NewRecordingViewProps) {
  return (
    <Modal
      open={open}
      title={texts.manualTitle}
      onClose={onClose}
      closeOnEscape={!starting}
      closeDisabled={starting}
      body={
        <div className="capture-prompt-body">
          <p className="capture-prompt-line">{texts.manualBody}</p>
          {errorCode !== null && <StartFailure code={errorCode} />}
          <form id={FORM_ID} className="new-recording-form" onSubmit={onSubmit}>
            <Field label={texts.meetingName} optional>
              {(id, describedBy) => (
                <TextInput
                  ref={nameInput}
                  id={id}
                  aria-describedby={describedBy}
                  value={name}
                  placeholder={texts.meetingNamePlaceholder}
                  maxLength={MEETING_NAME_MAX_LENGTH}
                  autoComplete="off"
                  dir={name === '' ? 'rtl' : 'auto'}
                  style={{ textAlign: 'start' }}
                  onChange={(event) => onNameChange(event.target.value)}
                />
              )}
            </Field>
            <Field label={texts.entity} optional>
              {(id, describedBy) => (
                <EntityPicker
                  id={id}
                  aria-describedby={describedBy}
                  entities={entities}
                  value={entityId}
                  onChange={onEntityChange}
                  disabled={starting || entitiesLoading}
                />
              )}
            </Field>
          </form>
          <p className="new-recording-privacy">
            <ShieldCheck size={16} aria-hidden="true" />
            <span>{texts.privacyNotice}</span>
          </p>
        </div>
      }
      footer={
        <>
          <Button type="submit" form={FORM_ID} variant="recording" label={texts.start} loading={starting} />
          <Button variant="secondary" label={uiStrings.common.cancel} disabled={starting} onClick={onClose} />
        </>
      }
    />
  );
}

export function NewRecordingDialog({ open, onClose }: NewRecordingDialogProps) {
  const recording = framePorts.recording;
  const { starting, errorCode } = useStore(recording);
  const [name, setName] = useState('');
  const [entityId, setEntityId] = useState('');
  const nameInput = useRef<HTMLInputElement>(null);
  const entities = useEntities(open);

  useEffect(() => {
    if (!open) return;
    recording.getState().clearError();
    setName('');
    setEntityId('');
    nameInput.current?.focus();
  }, [open, recording]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const store = recording.getState();
    if (store.starting) return;
    store.clearError();
    const title = name.trim();
    await store.start({ ...(title ? { title } : {}), source: 'manual', entityId: entityId || null });
    if (recording.getState().errorCode === null) {
      setName('');
      setEntityId('');
      onClose();
    }
  };

  return (
    <NewRecordingView
      open={open}
      name={name}
      onNameChange={setName}
      entityId={entityId}
      onEntityChange={setEntityId}
      entities={entities.data ?? []}
      entitiesLoading={entities.isLoading}
      starting={starting}
      errorCode={errorCode}
      nameInput={nameInput}
      onSubmit={(event) => void submit(event)}
      onClose={onClose}
    />
  );
}
