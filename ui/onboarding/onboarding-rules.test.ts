import { describe, expect, it } from 'vitest';
import { asksDisplayName, closedOnce, offersMarketingPrompt, readSnooze, type Snooze } from './onboarding-rules';

const NOW = Date.parse('2026-06-10T12:00:00Z');
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const never: Snooze = { closes: 0, lastClosedAt: null };

describe('the display-name prompt', () => {
  it.each([
    ['a profile without a name', null, null, true],
    ['a name of spaces only', '   ', null, true],
    ['a profile with a name, even with the setting missing', 'דנה', null, false],
    ['a prompt answered or skipped on this computer', '', '1', false],
    ['a setting holding something else', '', 'yes', true],
  ])('%s', (_why, name, done, asks) => {
    expect(asksDisplayName(name, done)).toBe(asks);
  });
});

describe('the marketing snooze as stored', () => {
  it.each([
    ['nothing stored', null, never],
    ['unreadable text', '{closes:', never],
    ['a fraction of a close', '{"closes":1.7,"lastClosedAt":"2026-06-01T00:00:00Z"}', { closes: 1, lastClosedAt: '2026-06-01T00:00:00Z' }],
    ['a negative count and a numeric time', '{"closes":-3,"lastClosedAt":5}', never],
    ['a count written as text', '{"closes":"2"}', never],
    ['a list instead of an object', '[1,2]', never],
  ])('%s', (_why, text, snooze) => {
    expect(readSnooze(text)).toEqual(snooze);
  });

  it('counts a close and stamps its time', () => {
    expect(closedOnce({ closes: 1, lastClosedAt: null }, new Date(NOW))).toEqual({ closes: 2, lastClosedAt: new Date(NOW).toISOString() });
  });
});

describe('when the marketing prompt is offered', () => {
  const look = { hasConsent: false, snooze: never, summaryViewed: false, accountCreatedAt: ago(2 * DAY), now: NOW };
  it.each([
    ['an account older than a day', {}, true],
    ['an answer given already', { hasConsent: true }, false],
    ['an account made 5 minutes ago that has seen a summary', { accountCreatedAt: ago(5 * MINUTE), summaryViewed: true }, true],
    ['an account made 5 minutes ago without a seen summary', { accountCreatedAt: ago(5 * MINUTE) }, false],
    ['an account one millisecond short of a day', { accountCreatedAt: ago(DAY - 1) }, false],
    ['an account exactly a day old', { accountCreatedAt: ago(DAY) }, true],
    ['an unknown creation time without a seen summary', { accountCreatedAt: null }, false],
    ['an unknown creation time with a seen summary', { accountCreatedAt: null, summaryViewed: true }, true],
    ['one close six days ago', { snooze: { closes: 1, lastClosedAt: ago(6 * DAY) } }, false],
    ['one close seven days ago', { snooze: { closes: 1, lastClosedAt: ago(7 * DAY) } }, true],
    ['one close at an unreadable time', { snooze: { closes: 1, lastClosedAt: 'yesterday' } }, true],
    ['two closes, however long ago', { snooze: { closes: 2, lastClosedAt: ago(300 * DAY) } }, false],
  ])('%s', (_why, change, offered) => {
    expect(offersMarketingPrompt({ ...look, ...change })).toBe(offered);
  });
});
