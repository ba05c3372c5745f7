// Asking the meeting one question at a time: the question on its way, its failure and retry, and
// the notice for a question the service found too long. Every attempt, a retry included, carries a
// new idempotency key: a retry is a new request the user chose to make.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useRef, useState } from 'react';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import { meetingKeys } from '../cache/meeting-keys';
import type { PendingQuestion } from './conversation-items';

export interface QuestionAsking {
  pending: PendingQuestion | null;
  failed: boolean;
  asking: boolean;
  /** The suggestion whose answer is awaited, to mark its chip. */
  awaitedSuggestionId: string | null;
  tooLong: boolean;
  /** What the live region reads out. */
  announcement: string;
  ask(text: string, suggestedQuestionId?: string | null): Promise<void>;
  retry(): Promise<void>;
}

/** `onThread` hears the thread each answer went to, which further questions continue. */
export function useQuestionAsking(meetingId: string, threadId: string | null, onThread: (threadId: string) => void): QuestionAsking {
  const cache = useQueryClient();
  const [pending, setPending] = useState<PendingQuestion | null>(null);
  const [failed, setFailed] = useState(false);
  const [asking, setAsking] = useState(false);
  const [awaitedSuggestionId, setAwaitedSuggestionId] = useState<string | null>(null);
  const [tooLong, setTooLong] = useState(false);
  const [announcement, setAnnouncement] = useState('');
  const busy = useRef(false);

  const send = useCallback(
    async (question: PendingQuestion) => {
      if (busy.current) return;
      busy.current = true;
      setAsking(true);
      setFailed(false);
      setTooLong(false);
      setAnnouncement(uiStrings.questions.searchingMeeting);
      if (question.suggestedQuestionId) setAwaitedSuggestionId(question.suggestedQuestionId);
      try {
        const reply = await meetingsApi.askMeeting(meetingId, {
          ...(question.suggestedQuestionId ? { suggested_question_id: question.suggestedQuestionId } : { question: question.text }),
          idempotency_key: crypto.randomUUID(),
          ...(threadId ? { thread_id: threadId } : {}),
        });
        onThread(reply.thread_id);
        setAwaitedSuggestionId(null);
        setAnnouncement(uiStrings.brand.name);
        // The question stays on show until the thread that holds its answer is in the cache.
        await Promise.all([
          cache.fetchQuery({ queryKey: meetingKeys.thread(reply.thread_id), queryFn: () => meetingsApi.thread(reply.thread_id), staleTime: 0 }).catch(() => undefined),
          cache.invalidateQueries({ queryKey: meetingKeys.threads(meetingId) }),
        ]);
        setPending(null);
      } catch (error) {
        if (error instanceof ApiError && error.code === 'question_too_long') {
          setTooLong(true);
          setAwaitedSuggestionId(null);
          setPending(null);
          setAnnouncement(uiStrings.errors.questionTooLong);
        } else {
          setFailed(true);
          setAnnouncement(uiStrings.questions.answerFailed);
        }
      } finally {
        busy.current = false;
        setAsking(false);
      }
    },
    [cache, meetingId, threadId, onThread],
  );

  const ask = useCallback(
    (text: string, suggestedQuestionId: string | null = null) => {
      if (busy.current) return Promise.resolve();
      const question = { localId: crypto.randomUUID(), text, suggestedQuestionId };
      setPending(question);
      return send(question);
    },
    [send],
  );

  const retry = useCallback(() => (pending ? send(pending) : Promise.resolve()), [pending, send]);

  return { pending, failed, asking, awaitedSuggestionId, tooLong, announcement, ask, retry };
}
