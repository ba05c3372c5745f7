// The box a question is typed in: the first, roomy one under the intro, or the one-line follow-up
// box under the conversation.
import { ArrowUp } from 'lucide-react';
import { type KeyboardEvent, type RefObject, useLayoutEffect } from 'react';
import { Button } from '../../base/kit/button';
import { classNames } from '../../base/kit/class-names';
import { TextArea } from '../../base/kit/text-area';
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';

const texts = uiStrings.questions;
/** The longest question the service answers. */
export const MAX_QUESTION_CHARS = 500;
/** From here on the box counts its characters. */
const COUNTER_FROM = 400;
const FOLLOW_UP_MAX_HEIGHT_PX = 136;

export interface QuestionComposerProps {
  variant: 'first' | 'follow-up';
  value: string;
  onChange(text: string): void;
  onSend(): void;
  /** A question is being asked: nothing more can be sent. */
  disabled: boolean;
  /** The typed question is the one being asked. */
  busy: boolean;
  box: RefObject<HTMLTextAreaElement | null>;
}

export function QuestionComposer({ variant, value, onChange, onSend, disabled, busy, box }: QuestionComposerProps) {
  const first = variant === 'first';
  const sendable = value.trim() !== '' && !disabled;

  // The follow-up box grows with its text, up to a few lines.
  useLayoutEffect(() => {
    const element = box.current;
    if (first || !element) return;
    element.style.height = 'auto';
    element.style.height = `${Math.min(element.scrollHeight, FOLLOW_UP_MAX_HEIGHT_PX)}px`;
  }, [box, first, value]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      if (sendable) onSend();
    } else if (first && event.key === 'Tab' && !event.shiftKey && value === '') {
      event.preventDefault();
      onChange(texts.placeholderExample);
    }
  };

  const label = first ? texts.meetingTitle : texts.followUpPlaceholder;
  return (
    <div className={classNames('question-composer', `question-composer-${variant}`)}>
      <TextArea
        ref={box}
        rows={first ? 4 : 1}
        maxLength={MAX_QUESTION_CHARS}
        placeholder={first ? texts.placeholder : texts.followUpPlaceholder}
        aria-label={label}
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="question-composer-bar">
        {value.length >= COUNTER_FROM && (
          <span className="question-counter" data-full={value.length >= MAX_QUESTION_CHARS || undefined}>
            {formatText(texts.charCount, { count: value.length, max: MAX_QUESTION_CHARS })}
          </span>
        )}
        <Button label={first ? texts.ask : texts.send} icon={<ArrowUp size={18} />} loading={busy} disabled={!sendable} onClick={onSend} />
      </div>
    </div>
  );
}
