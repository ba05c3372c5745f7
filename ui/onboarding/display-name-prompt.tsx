// Once per computer, the name that transcripts and summaries should show instead of "me".
import { useEffect, useId, useState } from 'react';
import { Alert } from '../base/kit/alert';
import { Button } from '../base/kit/button';
import { DialogText } from '../base/kit/dialog-text';
import { Field } from '../base/kit/field';
import { Modal } from '../base/kit/modal';
import { TextInput } from '../base/kit/text-input';
import { uiStrings } from '../base/strings/ui-strings';
import { authApi } from '../auth';
import { authStore } from '../auth';
import { asksDisplayName } from './onboarding-rules';
import { DISPLAY_NAME_PROMPT_DONE, readPromptSetting, writePromptSetting } from './user-settings';
import './onboarding.css';

const texts = uiStrings.home;
const MAX_NAME = 120;

/** Asks whenever the account arrives or changes without a name, unless the prompt was answered here. */
export function useDisplayNamePrompt(): { open: boolean; close: () => void } {
  const me = authStore((state) => state.me);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!me) return;
    let current = true;
    void readPromptSetting(DISPLAY_NAME_PROMPT_DONE).then((done) => {
      if (current && asksDisplayName(me.profile.display_name, done)) setOpen(true);
    });
    return () => {
      current = false;
    };
  }, [me]);
  return { open, close: () => setOpen(false) };
}

export function DisplayNamePrompt({ open, onClose }: { open: boolean; onClose: () => void }) {
  const formId = useId();
  const [name, setName] = useState('');
  const [required, setRequired] = useState(false);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);

  const save = async () => {
    const trimmed = name.trim();
    if (trimmed === '') {
      setRequired(true);
      return;
    }
    setSaving(true);
    setFailed(false);
    try {
      await authApi.updateProfile({ display_name: trimmed });
      await writePromptSetting(DISPLAY_NAME_PROMPT_DONE, '1');
      await authStore.getState().refreshMe();
      onClose();
    } catch {
      setFailed(true);
    } finally {
      setSaving(false);
    }
  };
  const skip = () => {
    if (saving) return;
    void writePromptSetting(DISPLAY_NAME_PROMPT_DONE, '1');
    onClose();
  };

  return (
    <Modal
      open={open}
      title={texts.displayNameTitle}
      onClose={skip}
      closeOnEscape={false}
      width={460}
      body={
        <form
          id={formId}
          className="onboarding-form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            if (!saving) void save();
          }}
        >
          <DialogText text={texts.displayNameBody} />
          {failed && <Alert tone="error" body={texts.marketingSaveFailed} />}
          <Field label={texts.displayNameLabel} error={required ? texts.displayNameRequired : undefined}>
            {(id, describedBy) => (
              <TextInput
                id={id}
                aria-describedby={describedBy}
                autoFocus
                maxLength={MAX_NAME}
                placeholder={texts.displayNamePlaceholder}
                value={name}
                onChange={(event) => {
                  setName(event.target.value);
                  setRequired(false);
                }}
              />
            )}
          </Field>
        </form>
      }
      footer={
        <>
          <Button type="submit" form={formId} label={saving ? texts.displayNameSaving : texts.displayNameSave} loading={saving} />
          <Button variant="secondary" label={texts.displayNameSkip} disabled={saving} onClick={skip} />
        </>
      }
    />
  );
}
