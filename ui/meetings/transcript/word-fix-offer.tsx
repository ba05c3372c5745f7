// The card under a corrected segment that offers to fix the same word across the meeting, and to
// remember the fix for the meetings to come.
import { useMutation } from '@tanstack/react-query';
import { CircleCheck } from 'lucide-react';
import { Fragment, type ReactNode, useEffect, useId, useState } from 'react';
import { Button } from '../../base/kit/button';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import type { WordFixResult } from '../../base/api/records';
import { appliedLine, isRememberOnly, occurrenceLine, type WordFixOfferData } from './word-fix-offers';

const texts = uiStrings.transcript.wordFix;
/** How long the line that reports a done fix stays before the card closes. */
export const APPLIED_LINE_MS = 6_000;

/** The template with each named placeholder replaced by its node. */
function fillWithNodes(template: string, values: Record<string, ReactNode>): ReactNode {
  return template.split(/\{(\w+)\}/).map((part, index) => <Fragment key={index}>{index % 2 === 1 && Object.hasOwn(values, part) ? values[part] : part}</Fragment>);
}

/** A word of the user's own, set in bold and isolated so that its direction cannot upset the sentence. */
const quoted = (word: string) => (
  <bdi>
    <strong>{word}</strong>
  </bdi>
);

export interface WordFixOfferProps {
  meetingId: string;
  offer: WordFixOfferData;
  onApplied(): void;
  onClose(): void;
}

export function WordFixOffer({ meetingId, offer, onApplied, onClose }: WordFixOfferProps) {
  const rememberId = useId();
  const rememberOnly = isRememberOnly(offer);
  const [remember, setRemember] = useState(offer.remembered || offer.suggest_remember);
  const apply = useMutation({
    mutationFn: (): Promise<WordFixResult> =>
      meetingsApi.applyWordFix(meetingId, {
        find: offer.find,
        replace: offer.replace,
        remember: rememberOnly || remember,
        scope: rememberOnly ? 'remember' : 'meeting',
      }),
    onSuccess: onApplied,
  });

  useEffect(() => {
    if (!apply.isSuccess) return;
    const timer = setTimeout(onClose, APPLIED_LINE_MS);
    return () => clearTimeout(timer);
  }, [apply.isSuccess, onClose]);

  if (apply.isSuccess) {
    return (
      <div className="word-fix-offer word-fix-applied" role="status">
        <CircleCheck size={18} aria-hidden="true" />
        <p>{appliedLine(offer, apply.data)}</p>
      </div>
    );
  }

  const words = { find: quoted(offer.find), replace: quoted(offer.replace) };
  return (
    <div className="word-fix-offer" role="group" aria-label={rememberOnly ? texts.rememberYes : texts.apply}>
      <p className="word-fix-title">{fillWithNodes(rememberOnly ? texts.rememberTitle : texts.title, words)}</p>
      {!rememberOnly && (
        <>
          <p className="word-fix-count">{occurrenceLine(offer)}</p>
          <label className="word-fix-remember" htmlFor={rememberId}>
            <input id={rememberId} type="checkbox" checked={remember} onChange={(event) => setRemember(event.target.checked)} />
            {texts.remember}
          </label>
        </>
      )}
      <div className="word-fix-actions">
        <Button label={rememberOnly ? texts.rememberYes : texts.apply} loading={apply.isPending} onClick={() => apply.mutate()} />
        <Button variant="text" label={texts.close} disabled={apply.isPending} onClick={onClose} />
      </div>
      {apply.isError && (
        <p className="word-fix-failed" role="alert">
          {texts.failed}
        </p>
      )}
    </div>
  );
}
