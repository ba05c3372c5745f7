// What the questions log shows: the thread's messages, and the question on its way until the
// refetched thread holds it.
import type { ChatMessage } from '../../base/api/records';

/** A question from the moment it is sent until the refetched thread holds its answer. */
export interface PendingQuestion {
  localId: string;
  text: string;
  suggestedQuestionId: string | null;
}

export type ConversationItem =
  | { kind: 'user'; key: string; text: string }
  | { kind: 'answer'; key: string; message: ChatMessage }
  | { kind: 'pending'; key: string }
  | { kind: 'failed'; key: string };

export function conversationItems(messages: readonly ChatMessage[], pending: PendingQuestion | null, failed: boolean): ConversationItem[] {
  const items: ConversationItem[] = messages.map((message) =>
    message.role === 'user' ? { kind: 'user', key: message.id, text: message.content } : { kind: 'answer', key: message.id, message },
  );
  if (!pending) return items;
  const lastQuestion = messages.findLast((message) => message.role === 'user')?.content;
  // The thread may already hold the question (and its answer) before the pending one is let go.
  const alreadyAsked = lastQuestion === pending.text;
  if (!alreadyAsked) items.push({ kind: 'user', key: pending.localId, text: pending.text });
  if (failed) items.push({ kind: 'failed', key: `${pending.localId}:failed` });
  else if (!(alreadyAsked && messages.at(-1)?.role === 'assistant')) items.push({ kind: 'pending', key: `${pending.localId}:pending` });
  return items;
}
