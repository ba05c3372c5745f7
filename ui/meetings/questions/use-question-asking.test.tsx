import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import type { AskReply, ChatThread, QuestionRequest } from '../../base/api/records';
import { useQuestionAsking } from './use-question-asking';

const THREAD = '6f1d2c3b-0000-4000-8000-000000000001';
const reply: AskReply = {
  thread_id: THREAD,
  message: { id: 'a1', role: 'assistant', content: 'דנה.', status: 'complete', created_at: '2026-01-01T10:00:00Z', sources: [] },
};

function renderAsking(threadId: string | null = null) {
  const cache = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={cache}>{children}</QueryClientProvider>;
  const onThread = vi.fn();
  vi.spyOn(meetingsApi, 'thread').mockResolvedValue({ id: THREAD, meeting_id: 'm1', title: '', created_at: '', updated_at: '', messages: [] } as ChatThread);
  vi.spyOn(meetingsApi, 'listThreads').mockResolvedValue([]);
  const hook = renderHook(() => useQuestionAsking('m1', threadId, onThread), { wrapper });
  return { result: hook.result, onThread };
}

function askedRequests(): QuestionRequest[] {
  return vi.mocked(meetingsApi.askMeeting).mock.calls.map(([, request]) => request);
}

afterEach(() => vi.restoreAllMocks());

describe('asking the meeting', () => {
  it('a failed question is retried as the same question with a new idempotency key', async () => {
    vi.spyOn(meetingsApi, 'askMeeting').mockRejectedValueOnce(new ApiError('internal', 500, true)).mockResolvedValueOnce(reply);
    const { result, onThread } = renderAsking(THREAD);
    await act(() => result.current.ask('מי אחראי?'));
    expect(result.current).toMatchObject({ failed: true, announcement: 'לא הצלחנו להכין תשובה.' });
    expect(result.current.pending?.text).toBe('מי אחראי?');

    await act(() => result.current.retry());
    const [first, second] = askedRequests();
    expect(first).toMatchObject({ question: 'מי אחראי?', thread_id: THREAD });
    expect(second).toMatchObject({ question: 'מי אחראי?', thread_id: THREAD });
    expect(first!.idempotency_key).not.toBe(second!.idempotency_key);
    expect(onThread).toHaveBeenCalledWith(THREAD);
    expect(result.current).toMatchObject({ failed: false, pending: null, asking: false });
  });

  it('a suggested question is sent by its id, without a thread before the first answer', async () => {
    vi.spyOn(meetingsApi, 'askMeeting').mockResolvedValue(reply);
    const { result } = renderAsking();
    await act(() => result.current.ask('מה הוחלט?', 'suggestion-1'));
    expect(askedRequests()).toEqual([{ suggested_question_id: 'suggestion-1', idempotency_key: expect.any(String) }]);
    expect(result.current.awaitedSuggestionId).toBeNull();
  });

  it('a question the service finds too long leaves a notice instead of a failure, until the next question', async () => {
    vi.spyOn(meetingsApi, 'askMeeting').mockRejectedValueOnce(new ApiError('question_too_long', 422, false)).mockResolvedValueOnce(reply);
    const { result } = renderAsking();
    await act(() => result.current.ask('ארוכה'));
    expect(result.current).toMatchObject({ tooLong: true, failed: false, pending: null, announcement: 'השאלה יכולה להכיל עד 500 תווים.' });
    await act(() => result.current.ask('קצרה'));
    expect(result.current.tooLong).toBe(false);
  });
});
