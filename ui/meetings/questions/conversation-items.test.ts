import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../base/api/records';
import { conversationItems, type PendingQuestion } from './conversation-items';

const message = (id: string, role: 'user' | 'assistant', content: string): ChatMessage => ({
  id,
  role,
  content,
  status: 'complete',
  created_at: '2026-01-01T10:00:00Z',
  sources: [],
});

const earlier = [message('q1', 'user', 'מה הוחלט?'), message('a1', 'assistant', 'הוחלט להמשיך.')];
const pending: PendingQuestion = { localId: 'local', text: 'מי אחראי?', suggestedQuestionId: null };
const answered = [...earlier, message('q2', 'user', 'מי אחראי?'), message('a2', 'assistant', 'דנה.')];

const kinds = (messages: ChatMessage[], question: PendingQuestion | null, failed = false) =>
  conversationItems(messages, question, failed).map((item) => (item.kind === 'user' ? `user:${item.text}` : item.kind));

describe('conversationItems', () => {
  it.each([
    { why: 'a thread alone', messages: earlier, question: null, failed: false, expected: ['user:מה הוחלט?', 'answer'] },
    { why: 'a first question on its way', messages: [], question: pending, failed: false, expected: ['user:מי אחראי?', 'pending'] },
    {
      why: 'a follow-up on its way',
      messages: earlier,
      question: pending,
      failed: false,
      expected: ['user:מה הוחלט?', 'answer', 'user:מי אחראי?', 'pending'],
    },
    {
      why: 'the refetched thread holds the question and its answer: nothing twice, no pending item',
      messages: answered,
      question: pending,
      failed: false,
      expected: ['user:מה הוחלט?', 'answer', 'user:מי אחראי?', 'answer'],
    },
    {
      why: 'the thread holds the question but not yet its answer',
      messages: answered.slice(0, 3),
      question: pending,
      failed: false,
      expected: ['user:מה הוחלט?', 'answer', 'user:מי אחראי?', 'pending'],
    },
    { why: 'a failed question offers a retry', messages: earlier, question: pending, failed: true, expected: ['user:מה הוחלט?', 'answer', 'user:מי אחראי?', 'failed'] },
    {
      why: 'the same question asked again after its answer',
      messages: answered,
      question: { ...pending, localId: 'again' },
      failed: true,
      expected: ['user:מה הוחלט?', 'answer', 'user:מי אחראי?', 'answer', 'failed'],
    },
  ])('$why', ({ messages, question, failed, expected }) => {
    expect(kinds(messages, question, failed)).toEqual(expected);
  });

  it('keys the pending items by the local id, so that React keeps them apart from stored messages', () => {
    const keys = conversationItems(earlier, pending, false).map((item) => item.key);
    expect(new Set(keys).size).toBe(keys.length);
  });
});
