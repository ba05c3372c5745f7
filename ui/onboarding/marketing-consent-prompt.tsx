// After the user has seen the product work, one question about e-mails with news and offers. It
// looks a few seconds after the home screen opens and then every half minute, and never pushes in
// front of another dialog.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Alert } from '../base/kit/alert';
import { Button } from '../base/kit/button';
import { DialogText } from '../base/kit/dialog-text';
import { Modal } from '../base/kit/modal';
import { Toast } from '../base/kit/toast';
import { uiStrings } from '../base/strings/ui-strings';
import { authStore } from '../auth';
import { PROMPT_CONSENT_TEXT, useMarketingConsent, useSaveMarketingConsent } from './marketing-consent';
import { closedOnce, mayBeNewAccount, offersMarketingPrompt, readSnooze, type Snooze } from './onboarding-rules';
import { marketingSnoozeKey, readPromptSetting, summaryViewedKey, writePromptSetting } from './user-settings';
import './onboarding.css';

const texts = uiStrings.home;
const FIRST_LOOK_MS = 4_000;
const LOOK_EVERY_MS = 30_000;

// Users the prompt was shown to since the page loaded: once per run is enough.
const shownThisRun = new Set<string>();

const anotherDialogOnScreen = () => document.querySelector('[role="dialog"]') !== null;

/** Passes once the screen has been up for the first look's delay. */
function useFirstLookDelay(): boolean {
  const [passed, setPassed] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setPassed(true), FIRST_LOOK_MS);
    return () => clearTimeout(timer);
  }, []);
  return passed;
}

export function MarketingConsentPrompt({ blocked }: { blocked: boolean }) {
  const userId = authStore((state) => state.session?.user.id ?? null);
  const createdAt = authStore((state) => state.me?.profile?.created_at ?? null);
  const consent = useMarketingConsent(userId);
  const save = useSaveMarketingConsent(userId);
  const delayPassed = useFirstLookDelay();
  const [open, setOpen] = useState(false);
  const [failed, setFailed] = useState(false);
  const [saved, setSaved] = useState(false);
  const looking = useRef(false);
  const snooze = useRef<Snooze>(readSnooze(null));

  const noRowYet = consent.isSuccess && consent.data === null;
  const look = useCallback(async () => {
    if (!delayPassed || !userId || !noRowYet || blocked || open || shownThisRun.has(userId) || looking.current) return;
    looking.current = true;
    try {
      const now = Date.now();
      snooze.current = readSnooze(await readPromptSetting(marketingSnoozeKey(userId)));
      const summaryViewed = mayBeNewAccount(createdAt, now) && (await readPromptSetting(summaryViewedKey(userId))) !== null;
      const offered = offersMarketingPrompt({ hasConsent: false, snooze: snooze.current, summaryViewed, accountCreatedAt: createdAt, now });
      if (!offered || anotherDialogOnScreen()) return;
      shownThisRun.add(userId);
      setFailed(false);
      setOpen(true);
    } finally {
      looking.current = false;
    }
  }, [delayPassed, userId, noRowYet, blocked, open, createdAt]);

  useEffect(() => {
    void look();
  }, [look]);

  const stillWaiting = userId !== null && noRowYet && !shownThisRun.has(userId);
  useEffect(() => {
    if (!stillWaiting) return;
    const timer = setInterval(() => void look(), LOOK_EVERY_MS);
    return () => clearInterval(timer);
  }, [stillWaiting, look]);

  const answer = (granted: boolean) => {
    setFailed(false);
    save.mutate(
      { granted, text: PROMPT_CONSENT_TEXT },
      {
        onSuccess: () => {
          setOpen(false);
          if (granted) setSaved(true);
        },
        onError: () => setFailed(true),
      },
    );
  };
  const closeUnanswered = () => {
    if (save.isPending || !userId) return;
    setOpen(false);
    void writePromptSetting(marketingSnoozeKey(userId), JSON.stringify(closedOnce(snooze.current, new Date())));
  };
  const savingYes = save.isPending && save.variables?.granted === true;

  return (
    <>
      <Modal
        open={open}
        title={texts.marketingTitle}
        onClose={closeUnanswered}
        closeDisabled={save.isPending}
        width={460}
        body={
          <>
            <DialogText text={texts.marketingBody} />
            <p className="onboarding-fine-print">{texts.marketingRemove}</p>
            {failed && <Alert tone="error" body={texts.marketingSaveFailed} />}
          </>
        }
        footer={
          <>
            <Button label={texts.marketingYes} loading={savingYes} disabled={save.isPending} onClick={() => answer(true)} />
            <Button variant="secondary" label={texts.marketingNo} disabled={save.isPending} onClick={() => answer(false)} />
          </>
        }
      />
      {saved && <Toast tone="success" message={texts.marketingSaved} onDismiss={() => setSaved(false)} />}
    </>
  );
}
