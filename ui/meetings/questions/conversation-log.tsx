// The conversation about the meeting: the user's questions, the answers with their sources, the
// question on its way and the one that failed.
import { ArrowDown } from 'lucide-react';
import { type RefObject, useEffect, useLayoutEffect, useState } from 'react';
import { AppLogo } from '../../base/kit/app-logo';
import { Button } from '../../base/kit/button';
import { Spinner } from '../../base/kit/spinner';
import { formatOffset, formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import type { AnswerSource, ChatMessage } from '../../base/api/records';
import type { ConversationItem } from './conversation-items';

const texts = uiStrings.questions;
/** Closer than this to the end, the log counts as scrolled to the bottom. */
const AT_BOTTOM_PX = 96;
/** Where a new question settles below the log's top edge. */
const NEW_QUESTION_OFFSET_PX = 8;

const scrollBehavior = (): ScrollBehavior => (window.matchMedia('(prefers-reduced-motion: reduce)').matches ? 'auto' : 'smooth');

function AnswerHeader() {
  return (
    <div className="question-answer-header">
      <AppLogo size={20} />
      <span>{uiStrings.brand.name}</span>
    </div>
  );
}

function Answer({ message, onOpenSource }: { message: ChatMessage; onOpenSource(source: AnswerSource): void }) {
  return (
    <article className="question-answer">
      <AnswerHeader />
      <p className="question-answer-text">{message.content}</p>
      {message.sources.length > 0 && (
        <ul className="question-sources" aria-label={texts.sourcesTitle}>
          {message.sources.map((source, index) => (
            <li key={`${source.transcript_segment_id}:${index}`}>
              <button type="button" className="question-source" title={source.quote} onClick={() => onOpenSource(source)}>
                {formatText(texts.sourceChip, { index: index + 1 })}
                <span className="ltr-num" dir="ltr">
                  {formatOffset(source.start_ms)}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </article>
  );
}

export interface ConversationLogProps {
  items: ConversationItem[];
  userLabel: string;
  /** The question just sent, which the log brings to its top. */
  newQuestionKey: string | null;
  log: RefObject<HTMLDivElement | null>;
  onOpenSource(source: AnswerSource): void;
  onRetry(): void;
}

export function ConversationLog({ items, userLabel, newQuestionKey, log, onOpenSource, onRetry }: ConversationLogProps) {
  const [atBottom, setAtBottom] = useState(true);
  const measure = () => {
    const element = log.current;
    if (element) setAtBottom(element.scrollHeight - element.scrollTop - element.clientHeight < AT_BOTTOM_PX);
  };

  useLayoutEffect(() => {
    const element = log.current;
    const bubble = [...(element?.querySelectorAll<HTMLElement>('.question-user') ?? [])].at(-1);
    if (!element || !bubble || newQuestionKey === null) return;
    const top = element.scrollTop + bubble.getBoundingClientRect().top - element.getBoundingClientRect().top - NEW_QUESTION_OFFSET_PX;
    element.scrollTo({ top, behavior: scrollBehavior() });
  }, [log, newQuestionKey]);

  // Content that grows under a resting log can leave it away from the bottom.
  useEffect(measure, [items]);

  return (
    <div className="question-log-frame">
      <div ref={log} className="question-log" onScroll={measure}>
        {items.map((item) => {
          switch (item.kind) {
            case 'user':
              return (
                <div key={item.key} className="question-user">
                  <span className="question-user-label">{userLabel}</span>
                  <p>{item.text}</p>
                </div>
              );
            case 'answer':
              return <Answer key={item.key} message={item.message} onOpenSource={onOpenSource} />;
            case 'pending':
              return (
                <article key={item.key} className="question-answer question-pending">
                  <AnswerHeader />
                  <p className="question-answer-status">
                    <Spinner size={16} />
                    {texts.searchingMeeting}
                  </p>
                </article>
              );
            case 'failed':
              return (
                <article key={item.key} className="question-answer question-failed">
                  <p className="question-answer-status">
                    {texts.answerFailed}
                    <Button variant="text" label={texts.retry} onClick={onRetry} />
                  </p>
                </article>
              );
          }
        })}
      </div>
      {!atBottom && (
        <Button
          variant="secondary"
          className="question-jump"
          label={texts.jumpToLatest}
          icon={<ArrowDown size={16} />}
          onClick={() => log.current?.scrollTo({ top: log.current.scrollHeight, behavior: scrollBehavior() })}
        />
      )}
    </div>
  );
}
