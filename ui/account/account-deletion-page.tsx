// The route that deletes the account for good: a code e-mailed to the account's owner and a typed
// confirmation word, then, once the service has deleted the account, everything this computer
// keeps is wiped and the user is signed out everywhere.
import { Fragment, type ReactNode, useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import { useStore } from 'zustand';
import { bridge } from '../base/bridge/bridge';
import { isDesktop } from '../base/bridge/shell';
import { Alert } from '../base/kit/alert';
import { Button } from '../base/kit/button';
import { Card } from '../base/kit/card';
import { Field } from '../base/kit/field';
import { PageHeader } from '../base/kit/page-header';
import { TextInput } from '../base/kit/text-input';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { accountApi } from './account-api';
import { ApiError } from '../base/api/api-error';
import { authStore } from '../auth';
import {
  CODE_LENGTH,
  codeDigits,
  codeValidityMinutes,
  confirmationMatches,
  deletionErrorText,
  type DeletionStep,
  RESEND_WAIT_SECONDS,
  refusalWaitSeconds,
  secondsLeft,
  waitText,
} from './account-deletion-rules';
import './account.css';

const texts = uiStrings.accountDeletion;

interface Notice {
  tone: 'success' | 'info';
  text: string;
}

const errorText = (error: unknown, step: DeletionStep) => deletionErrorText(error, step, navigator.onLine);
const codeOf = (error: unknown) => (error instanceof ApiError ? error.code : '');

/**
 * After the service deleted the account: the local data goes first, so that nothing of the account
 * outlives a sign-out that fails; then the sign-out everywhere, else at least here.
 */
export async function leaveDeletedAccount(): Promise<void> {
  if (isDesktop()) await bridge.wipeLocalData().catch(() => {});
  const { signOut } = authStore.getState();
  try {
    await signOut('global');
  } catch {
    await signOut('local').catch(() => {});
  }
}

/** Seconds left until `endsAt`, recounted once a second until none are left. */
function useSecondsLeft(endsAt: number): number {
  const [left, setLeft] = useState(() => secondsLeft(endsAt, Date.now()));
  useEffect(() => {
    const recount = () => secondsLeft(endsAt, Date.now());
    setLeft(recount());
    if (recount() === 0) return;
    const timer = setInterval(() => {
      const now = recount();
      setLeft(now);
      if (now === 0) clearInterval(timer);
    }, 1000);
    return () => clearInterval(timer);
  }, [endsAt]);
  return left;
}

/** `template` with `{email}` replaced by the address in bold, kept left to right. */
function withEmail(template: string, email: string): ReactNode[] {
  return template.split('{email}').map((part, index) => (
    <Fragment key={index}>
      {index > 0 && (
        <strong>
          <bdi dir="ltr">{email}</bdi>
        </strong>
      )}
      {part}
    </Fragment>
  ));
}

function WhatIsDeleted() {
  return (
    <>
      <Alert tone="error" body={texts.warning} />
      <p className="account-deletion-list-title">{texts.listTitle}</p>
      <ul className="account-deletion-list">
        {texts.items.map((item) => (
          <li key={item}>{item}</li>
        ))}
      </ul>
    </>
  );
}

export function AccountDeletionPage() {
  const navigate = useNavigate();
  const email = useStore(authStore, (state) => state.session?.user.email ?? state.me?.profile.email ?? null);
  const [step, setStep] = useState<'explain' | 'code'>('explain');
  const [code, setCode] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [validityMinutes, setValidityMinutes] = useState(() => codeValidityMinutes(undefined));
  const [notice, setNotice] = useState<Notice | null>(null);
  const [codeError, setCodeError] = useState<string | null>(null);
  const [generalError, setGeneralError] = useState<string | null>(null);
  const [resendEndsAt, setResendEndsAt] = useState(0);
  const [requesting, setRequesting] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const resendLeft = useSecondsLeft(resendEndsAt);

  const waitBeforeResend = (seconds: number) => setResendEndsAt(Date.now() + seconds * 1000);

  const requestCode = async (resend: boolean) => {
    setGeneralError(null);
    setNotice(null);
    setRequesting(true);
    try {
      const reply = await accountApi.requestAccountDeletionCode();
      setValidityMinutes(codeValidityMinutes(reply?.expires_in));
      waitBeforeResend(RESEND_WAIT_SECONDS);
      setCode('');
      setCodeError(null);
      setStep('code');
      if (resend) setNotice({ tone: 'success', text: texts.codeResent });
    } catch (error) {
      if (codeOf(error) === 'rate_limited') {
        const wait = refusalWaitSeconds(error);
        waitBeforeResend(wait);
        if (!resend) {
          // The code sent a moment ago is still good: let the user type it.
          setStep('code');
          setNotice({ tone: 'info', text: formatText(texts.alreadySent, { time: waitText(wait) }) });
          return;
        }
      }
      setGeneralError(errorText(error, 'code_request'));
    } finally {
      setRequesting(false);
    }
  };

  const mayDelete = code.length === CODE_LENGTH && confirmationMatches(confirmation) && !requesting;

  const deleteAccount = async () => {
    if (!mayDelete || deleting) return;
    setNotice(null);
    setCodeError(null);
    setGeneralError(null);
    setDeleting(true);
    try {
      await accountApi.deleteAccount({ confirmation: confirmation.trim(), code });
    } catch (error) {
      setDeleting(false);
      const text = errorText(error, 'deletion');
      const refusal = codeOf(error);
      if (refusal === 'code_expired' || refusal === 'too_many_attempts') setCode('');
      if (refusal === 'invalid_code' || refusal === 'code_expired' || refusal === 'too_many_attempts') setCodeError(text);
      else setGeneralError(text);
      return;
    }
    await leaveDeletedAccount();
    navigate('/signin', { replace: true });
  };

  const goBack = () => navigate(-1);
  const confirmationWrong = confirmation !== '' && !confirmationMatches(confirmation);

  return (
    <div className="account-deletion-page" data-screen="delete-account">
      <PageHeader title={texts.title} />
      <Card className="account-deletion-card">
        <WhatIsDeleted />
        {step === 'explain' && (
          <>
            <p className="settings-hint">{texts.codeIntro}</p>
            {generalError && <Alert tone="error" body={generalError} />}
            <div className="settings-actions">
              <Button variant="secondary" label={uiStrings.common.cancel} onClick={goBack} />
              <Button label={texts.sendCode} loading={requesting} onClick={() => void requestCode(false)} />
            </div>
          </>
        )}
      </Card>
      {step === 'code' && (
        <Card className="account-deletion-card">
          <h2 className="settings-card-title">{texts.step2Title}</h2>
          <p className="settings-hint">{email ? withEmail(texts.codeSentTo, email) : texts.codeSentToAccount}</p>
          {notice && <Alert tone={notice.tone} body={notice.text} />}
          <Field label={texts.codeLabel} hint={formatText(texts.codeValidity, { minutes: validityMinutes })} error={codeError}>
            {(id, describedBy) => (
              <TextInput
                id={id}
                aria-describedby={describedBy}
                className="account-deletion-code"
                dir="ltr"
                inputMode="numeric"
                autoComplete="one-time-code"
                value={code}
                onChange={(event) => {
                  setCode(codeDigits(event.target.value));
                  setCodeError(null);
                }}
              />
            )}
          </Field>
          <div>
            <Button
              variant="text"
              className="account-deletion-resend"
              label={resendLeft > 0 ? formatText(texts.resendIn, { time: waitText(resendLeft) }) : texts.resendCode}
              disabled={resendLeft > 0 || deleting}
              loading={requesting}
              onClick={() => void requestCode(true)}
            />
          </div>
          <Field label={texts.step2Body} error={confirmationWrong ? texts.confirmMismatch : null}>
            {(id, describedBy) => (
              <TextInput
                id={id}
                aria-describedby={describedBy}
                value={confirmation}
                placeholder={texts.confirmPlaceholder}
                onChange={(event) => setConfirmation(event.target.value)}
              />
            )}
          </Field>
          {generalError && <Alert tone="error" body={generalError} />}
          <div className="settings-actions">
            <Button variant="secondary" label={uiStrings.common.cancel} disabled={deleting} onClick={goBack} />
            <Button
              variant="destructive"
              label={texts.finalAction}
              loading={deleting}
              disabled={!mayDelete}
              onClick={() => void deleteAccount()}
            />
          </div>
        </Card>
      )}
    </div>
  );
}
