// Renaming a meeting from its page.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useState } from 'react';
import { Button } from '../../base/kit/button';
import { Field } from '../../base/kit/field';
import { Modal } from '../../base/kit/modal';
import { TextInput } from '../../base/kit/text-input';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import { meetingKeys } from '../cache/meeting-keys';
import { MAX_TITLE_CHARS } from '../list/rename-meeting';

export interface RenameMeetingDialogProps {
  open: boolean;
  meetingId: string;
  initialTitle: string;
  onClose(): void;
}

export interface RenameMeetingViewProps {
  open: boolean;
  title: string;
  onTitleChange(title: string): void;
  failed: boolean;
  saving: boolean;
  onSave(): void;
  onClose(): void;
}

/** The dialog as drawn; the caller holds the title and decides what saving does. */
export function RenameMeetingView({ open, title, onTitleChange, failed, saving, onSave, onClose }: RenameMeetingViewProps) {
  const formId = useId();
  return (
    <Modal
      open={open}
      title={uiStrings.meetingDetail.renameTitle}
      onClose={onClose}
      body={
        <form
          id={formId}
          onSubmit={(event) => {
            event.preventDefault();
            if (title.trim() !== '') onSave();
          }}
        >
          <Field label={uiStrings.recording.meetingName} error={failed ? uiStrings.meetingDetail.titleUpdateFailed : undefined}>
            {(id, describedBy) => (
              <TextInput
                id={id}
                aria-describedby={describedBy}
                autoFocus
                maxLength={MAX_TITLE_CHARS}
                value={title}
                onChange={(event) => onTitleChange(event.target.value)}
              />
            )}
          </Field>
        </form>
      }
      footer={
        <>
          <Button type="submit" form={formId} label={uiStrings.common.save} loading={saving} disabled={title.trim() === ''} />
          <Button variant="secondary" label={uiStrings.common.cancel} onClick={onClose} />
        </>
      }
    />
  );
}

export function RenameMeetingDialog({ open, meetingId, initialTitle, onClose }: RenameMeetingDialogProps) {
  const cache = useQueryClient();
  const [title, setTitle] = useState(initialTitle);
  const [failed, setFailed] = useState(false);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (!open) return;
    setTitle(initialTitle);
    setFailed(false);
  }, [open, initialTitle]);

  const save = async () => {
    setSaving(true);
    try {
      await meetingsApi.updateMeeting(meetingId, { title: title.trim() });
      await Promise.all([
        cache.invalidateQueries({ queryKey: meetingKeys.detail(meetingId) }),
        cache.invalidateQueries({ queryKey: meetingKeys.lists }),
      ]);
      onClose();
    } catch {
      setFailed(true);
    } finally {
      setSaving(false);
    }
  };

  return <RenameMeetingView open={open} title={title} onTitleChange={setTitle} failed={failed} saving={saving} onSave={() => void save()} onClose={onClose} />;
}
