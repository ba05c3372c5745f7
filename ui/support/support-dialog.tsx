// Writing to support from inside the application, signed in or not; from a failed meeting it
// becomes a problem report that carries the meeting and its failure.
import { useEffect, useId, useState } from 'react';
import { buildSettings } from '../base/bridge/build-settings';
import { Alert } from '../base/kit/alert';
import { Button } from '../base/kit/button';
import { DialogText } from '../base/kit/dialog-text';
import { Field } from '../base/kit/field';
import { Modal } from '../base/kit/modal';
import { TextArea } from '../base/kit/text-area';
import { TextInput } from '../base/kit/text-input';
import { uiStrings } from '../base/strings/ui-strings';
import { authStore } from '../auth';
import {
  MAX_SUPPORT_MESSAGE,
  sendSupportMessage,
  type SupportFieldErrors,
  supportFieldErrors,
  type SupportReport,
} from './support-message';
import './support.css';

const texts = uiStrings.help;

export interface SupportDialogProps {
  open: boolean;
  onClose: () => void;
  initialEmail?: string;
  report?: SupportReport;
}

/** The address support answers a signed-in user at: the profile's, else the session's. */
export function useSupportEmail(): string {
  return authStore((state) => state.me?.profile?.email || state.session?.user.email || '');
}

/** The failure line, with the support address written left to right inside the Hebrew text. */
function SendFailed() {
  const [before, after = ''] = texts.sendFailed.split('{email}');
  return (
    <Alert
      tone="error"
      body={
        <>
          {before}
          <bdi dir="ltr">{buildSettings.SUPPORT_EMAIL}</bdi>
          {after}
        </>
      }
    />
  );
}

export function SupportDialog({ open, onClose, initialEmail = '', report }: SupportDialogProps) {
  const formId = useId();
  const [email, setEmail] = useState('');
  const [message, setMessage] = useState('');
  const [errors, setErrors] = useState<SupportFieldErrors>({});
  const [failed, setFailed] = useState(false);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);

  useEffect(() => {
    if (!open) return;
    setEmail(initialEmail.trim());
    setMessage('');
    setErrors({});
    setFailed(false);
    setSent(false);
  }, [open, initialEmail]);

  const send = async () => {
    const found = supportFieldErrors(email, message, report !== undefined);
    setErrors(found);
    setFailed(false);
    if (found.email || found.message) return;
    setSending(true);
    try {
      await sendSupportMessage(email, message, report);
      setSent(true);
    } catch {
      setFailed(true);
    } finally {
      setSending(false);
    }
  };

  if (sent) {
    return (
      <Modal
        open={open}
        title={texts.sentTitle}
        onClose={onClose}
        body={<DialogText text={report ? texts.reportSentBody : texts.sentBody} />}
        footer={<Button label={uiStrings.common.ok} onClick={onClose} />}
      />
    );
  }

  return (
    <Modal
      open={open}
      title={report ? texts.reportTitle : texts.title}
      onClose={onClose}
      closeDisabled={sending}
      closeOnEscape={!sending}
      body={
        <form
          id={formId}
          className="support-form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            if (!sending) void send();
          }}
        >
          <DialogText text={report ? texts.reportBody : texts.body} />
          {failed && <SendFailed />}
          <Field label={texts.email} required error={errors.email && texts[errors.email]}>
            {(id, describedBy) => (
              <TextInput
                id={id}
                aria-describedby={describedBy}
                aria-invalid={errors.email !== undefined}
                type="email"
                dir="ltr"
                autoComplete="email"
                required
                value={email}
                onChange={(event) => setEmail(event.target.value)}
              />
            )}
          </Field>
          <Field label={report ? texts.reportMessage : texts.message} required={!report} error={errors.message && texts[errors.message]}>
            {(id, describedBy) => (
              <TextArea
                id={id}
                aria-describedby={describedBy}
                aria-invalid={errors.message !== undefined}
                rows={report ? 3 : 5}
                maxLength={MAX_SUPPORT_MESSAGE}
                required={!report}
                placeholder={report ? texts.reportMessagePlaceholder : texts.messagePlaceholder}
                value={message}
                onChange={(event) => setMessage(event.target.value)}
              />
            )}
          </Field>
          {report && <p className="support-attached">{texts.reportAttached}</p>}
        </form>
      }
      footer={
        <>
          <Button type="submit" form={formId} label={sending ? texts.sending : texts.send} loading={sending} />
          <Button variant="secondary" label={uiStrings.common.cancel} disabled={sending} onClick={onClose} />
        </>
      }
    />
  );
}
