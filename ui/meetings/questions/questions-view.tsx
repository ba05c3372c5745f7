// The questions tab of a meeting: a conversation with the service about this one meeting, started
// from a typed question or a suggested one, whose answers point back into the transcript.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { Alert } from '../../base/kit/alert';
import { LiveAnnouncer } from '../../base/kit/live-announcer';
import { Spinner } from '../../base/kit/spinner';
import { uiStrings } from '../../base/strings/ui-strings';
import { serviceEvents } from '../../base/api/service-events';
import { meetingsApi } from '../meetings-api';
import type { AnswerSource } from '../../base/api/records';
import { authStore } from '../../auth';
import { meetingKeys } from '../cache/meeting-keys';
import { ConversationLog } from './conversation-log';
import { conversationItems } from './conversation-items';
import { QuestionComposer } from './question-composer';
import { SuggestionChips } from './suggestion-chips';
import { type ShownSuggestion, shownSuggestions, suggestionEventFields } from './suggestions';
import { useQuestionAsking } from './use-question-asking';
import './questions.css';

const texts = uiStrings.questions;

export interface QuestionsViewProps {
  meetingId: string;
  meetingSeconds: number;
  onOpenSource(source: AnswerSource): void;
}

export function QuestionsView({ meetingId, meetingSeconds, onOpenSource }: QuestionsViewProps) {
  const threads = useQuery({ queryKey: meetingKeys.threads(meetingId), queryFn: () => meetingsApi.listThreads(meetingId) });
  const outputs = useQuery({ queryKey: meetingKeys.outputs(meetingId), queryFn: () => meetingsApi.outputs(meetingId) });
  const [answeredThreadId, setAnsweredThreadId] = useState<string | null>(null);
  const threadId = answeredThreadId ?? threads.data?.[0]?.id ?? null;
  const thread = useQuery({ queryKey: meetingKeys.thread(threadId ?? ''), queryFn: () => meetingsApi.thread(threadId!), enabled: threadId !== null });
  const asking = useQuestionAsking(meetingId, threadId, setAnsweredThreadId);
  const userName = authStore((state) => state.me?.profile.display_name?.trim() ?? '');
  const [draft, setDraft] = useState('');
  const followUp = useRef<HTMLTextAreaElement>(null);
  const firstBox = useRef<HTMLTextAreaElement>(null);
  const log = useRef<HTMLDivElement>(null);
  const focusBeforeAsking = useRef<Element | null>(null);

  const suggestions = useMemo(() => shownSuggestions(outputs.isPending ? null : (outputs.data?.suggested_questions ?? [])), [outputs.isPending, outputs.data]);
  const reported = useRef(new Set<string>());
  useEffect(() => {
    for (const suggestion of suggestions) {
      const key = `${suggestion.intent}:${suggestion.sortOrder}`;
      if (reported.current.has(key)) continue;
      reported.current.add(key);
      void serviceEvents.trackEvent('suggested_question_shown', suggestionEventFields(suggestion, meetingSeconds));
    }
  }, [suggestions, meetingSeconds]);

  const items = conversationItems(thread.data?.messages ?? [], asking.pending, asking.failed);

  // After an answer the focus goes back to the follow-up box, unless the user has put it elsewhere.
  const wasAsking = useRef(false);
  useEffect(() => {
    if (wasAsking.current && !asking.asking) {
      const now = document.activeElement;
      if (now === null || now === document.body || now === focusBeforeAsking.current) followUp.current?.focus();
    }
    wasAsking.current = asking.asking;
  }, [asking.asking]);

  const ask = (text: string, suggestedQuestionId: string | null = null) => {
    focusBeforeAsking.current = document.activeElement;
    setDraft('');
    void asking.ask(text.trim(), suggestedQuestionId);
  };
  const pick = (suggestion: ShownSuggestion) => {
    if (asking.asking) return;
    void serviceEvents.trackEvent('suggested_question_clicked', suggestionEventFields(suggestion, meetingSeconds));
    if (draft.trim() !== '') setDraft(suggestion.label);
    else ask(suggestion.label, suggestion.id);
  };

  const waiting = threads.isPending || (threadId !== null && thread.isPending && asking.pending === null);
  const typedBusy = asking.asking && asking.awaitedSuggestionId === null;
  const notice = asking.tooLong && <Alert tone="info" title={uiStrings.errors.questionTooLong} body={uiStrings.errors.questionTooLongBody} />;
  const disclaimer = <p className="question-disclaimer">{texts.composerDisclaimerShort}</p>;

  let content;
  if (items.length === 0 && waiting) {
    content = (
      <div className="questions-loading" role="status" aria-label={uiStrings.common.loading}>
        <Spinner size={24} />
      </div>
    );
  } else if (items.length === 0) {
    content = (
      <div className="questions-intro">
        <div className="questions-intro-text">
          <h2>{texts.meetingTitle}</h2>
          <p>{texts.subtitle}</p>
          <span className="questions-ready">{texts.readyLabel}</span>
        </div>
        {outputs.isPending ? (
          <p className="questions-preparing">
            <Spinner size={16} />
            {texts.preparingSuggestions}
          </p>
        ) : (
          <SuggestionChips suggestions={suggestions} disabled={asking.asking} awaitedId={asking.awaitedSuggestionId} onPick={pick} />
        )}
        {notice}
        <QuestionComposer variant="first" box={firstBox} value={draft} onChange={setDraft} onSend={() => ask(draft)} disabled={asking.asking} busy={typedBusy} />
        {disclaimer}
      </div>
    );
  } else {
    content = (
      <div className="questions-conversation animate-enter">
        <ConversationLog
          items={items}
          userLabel={userName || texts.userLabel}
          newQuestionKey={asking.pending?.localId ?? null}
          log={log}
          onOpenSource={onOpenSource}
          onRetry={() => void asking.retry()}
        />
        <div className="questions-follow-up">
          {notice}
          <QuestionComposer variant="follow-up" box={followUp} value={draft} onChange={setDraft} onSend={() => ask(draft)} disabled={asking.asking} busy={typedBusy} />
          {disclaimer}
        </div>
      </div>
    );
  }

  return (
    <div className="questions-view">
      {content}
      <LiveAnnouncer message={asking.announcement} />
    </div>
  );
}
