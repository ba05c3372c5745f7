import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { MeetingOutput } from '../../base/api/records';
import { tabAfterKey } from './meeting-tabs';
import { offersTemplate, templateFingerprintOf } from './output-rules';
import { SummaryText, summaryItems } from './summary-text';

const shape = (text: string) => summaryItems(text).map((item) => `${item.gapBefore ? '+' : ''}${item.kind}:${item.text}`);

describe('SummaryText', () => {
  it.each([
    { why: 'a dash and a space make a bullet', text: '-  לעשות  ', shape: ['bullet:לעשות'] },
    { why: 'a dash without a space is a paragraph', text: '-5 מעלות', shape: ['paragraph:-5 מעלות'] },
    { why: 'a short line ending with a colon is a heading', text: 'משימות:', shape: ['heading:משימות:'] },
    { why: '60 characters with the colon is still a heading', text: `${'א'.repeat(59)}:`, shape: [`heading:${'א'.repeat(59)}:`] },
    { why: '61 characters is a paragraph', text: `${'א'.repeat(60)}:`, shape: [`paragraph:${'א'.repeat(60)}:`] },
    { why: 'blank lines at the top add no gap', text: '\n\n  \nשורה', shape: ['paragraph:שורה'] },
    { why: 'two blank lines between items add one gap', text: 'א\n\n\n- ב', shape: ['paragraph:א', '+bullet:ב'] },
    { why: 'Windows line ends split too', text: 'א:\r\n- ב', shape: ['heading:א:', 'bullet:ב'] },
  ])('$why', ({ text, shape: expected }) => {
    expect(shape(text)).toEqual(expected);
  });

  it('draws the text as text, never as markup', () => {
    const { container } = render(<SummaryText text={'- <img src=x onerror="alert(1)"> ו<b>עוד</b>'} />);
    expect(container.querySelector('img, b')).toBeNull();
    expect(container.textContent).toContain('<img src=x onerror="alert(1)">');
    expect(container.textContent).toContain('•');
  });
});

describe('the summary template', () => {
  it.each([
    { version: 'v3+template:abc ', fingerprint: 'abc' },
    { version: 'v3+template:old+template:new', fingerprint: 'new' },
    { version: 'v3+template:  ', fingerprint: null },
    { version: 'v3', fingerprint: null },
    { version: '', fingerprint: null },
  ])('"$version" was written after $fingerprint', ({ version, fingerprint }) => {
    expect(templateFingerprintOf(version)).toBe(fingerprint);
  });

  const followUp = (version: string, edited = false) =>
    ({ output_type: 'follow_up_message', generation_version: version, is_user_edited: edited }) as MeetingOutput;
  it.each([
    { why: 'written after an older template', output: followUp('v1+template:old'), template: { has_template: true, fingerprint: 'new' }, offered: true },
    { why: 'written before any template', output: followUp('v1'), template: { has_template: true, fingerprint: 'new' }, offered: true },
    { why: 'written after the current template', output: followUp('v1+template:new'), template: { has_template: true, fingerprint: 'new' }, offered: false },
    { why: 'the current template, then edited', output: followUp('v1+template:new', true), template: { has_template: true, fingerprint: 'new' }, offered: true },
    { why: 'no template', output: followUp('v1+template:old'), template: { has_template: false, fingerprint: null }, offered: false },
    { why: 'the template not loaded', output: followUp('v1'), template: undefined, offered: false },
    { why: 'another output', output: { ...followUp('v1'), output_type: 'key_points' } as MeetingOutput, template: { has_template: true, fingerprint: 'new' }, offered: false },
  ])('$why', ({ output, template, offered }) => {
    expect(offersTemplate(output, template)).toBe(offered);
  });
});

describe('tab keys (right to left)', () => {
  it.each([
    { key: 'ArrowLeft', from: 0, to: 1 },
    { key: 'ArrowLeft', from: 2, to: 2 },
    { key: 'ArrowRight', from: 1, to: 0 },
    { key: 'ArrowRight', from: 0, to: 0 },
    { key: 'Home', from: 2, to: 0 },
    { key: 'End', from: 0, to: 2 },
    { key: 'Enter', from: 1, to: null },
  ])('$key from $from', ({ key, from, to }) => {
    expect(tabAfterKey(key, from, 3)).toBe(to);
  });
});
