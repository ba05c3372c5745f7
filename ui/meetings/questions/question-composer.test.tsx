import { fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { MAX_QUESTION_CHARS, QuestionComposer } from './question-composer';

function renderComposer(variant: 'first' | 'follow-up', value: string, disabled = false) {
  const onSend = vi.fn();
  const onChange = vi.fn();
  render(<QuestionComposer variant={variant} box={createRef()} value={value} onChange={onChange} onSend={onSend} disabled={disabled} busy={false} />);
  return { onSend, onChange, box: screen.getByRole('textbox') };
}

describe('QuestionComposer keys', () => {
  it.each([
    { why: 'Enter sends', value: 'מה הוחלט?', key: { key: 'Enter' }, sent: true },
    { why: 'Shift+Enter starts a new line', value: 'מה הוחלט?', key: { key: 'Enter', shiftKey: true }, sent: false },
    { why: 'Enter while an input method composes is its own', value: 'מה הוחלט?', key: { key: 'Enter', isComposing: true }, sent: false },
    { why: 'Enter on blank text sends nothing', value: '   ', key: { key: 'Enter' }, sent: false },
    { why: 'Enter while a question is asked sends nothing', value: 'מה הוחלט?', key: { key: 'Enter' }, sent: false, disabled: true },
  ])('$why', ({ value, key, sent, disabled }) => {
    const { onSend, box } = renderComposer('follow-up', value, disabled);
    fireEvent.keyDown(box, key);
    expect(onSend).toHaveBeenCalledTimes(sent ? 1 : 0);
  });

  it.each([
    { why: 'Tab on the empty first box writes the example', variant: 'first' as const, value: '', filled: true },
    { why: 'Tab on a box with text moves on', variant: 'first' as const, value: 'מה', filled: false },
    { why: 'Tab in the follow-up box moves on', variant: 'follow-up' as const, value: '', filled: false },
  ])('$why', ({ variant, value, filled }) => {
    const { onChange, box } = renderComposer(variant, value);
    fireEvent.keyDown(box, { key: 'Tab' });
    expect(onChange).toHaveBeenCalledTimes(filled ? 1 : 0);
    if (filled) expect(onChange).toHaveBeenCalledWith('למשל: מה סוכם לגבי לוח הזמנים?');
  });
});

describe('QuestionComposer counter', () => {
  it.each([
    { length: 399, shown: null },
    { length: 400, shown: '400/500' },
    { length: MAX_QUESTION_CHARS, shown: '500/500', full: true },
  ])('$length characters', ({ length, shown, full }) => {
    const { box } = renderComposer('first', 'א'.repeat(length));
    expect(box.getAttribute('maxlength')).toBe(String(MAX_QUESTION_CHARS));
    const counter = screen.queryByText(/\/500$/);
    expect(counter?.textContent ?? null).toBe(shown);
    expect(counter?.hasAttribute('data-full') ?? false).toBe(full ?? false);
  });
});
