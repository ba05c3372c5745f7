import { describe, expect, it } from 'vitest';
import {
  durationBucket,
  formatBytes,
  formatClock,
  formatClockLong,
  formatDate,
  formatDuration,
  formatOffset,
  formatText,
  formatTime,
  meetingStatusLabel,
  normalizeLanguage,
  textDirection,
} from './format';
import { uiStrings } from './ui-strings';

describe('formatText', () => {
  it.each([
    ['{count} מתוך {max}', { count: 3 }, '3 מתוך {max}'],
    ['{count} מתוך {max}', { count: 0, max: 10 }, '0 מתוך 10'],
    [uiStrings.entities.mergeBody, { source: 'א', target: 'ב' }, 'כל הפגישות של "א" יעברו אל "ב", ו"א" יימחק.'],
    ['{a-b} {} {toString}', { toString: 'x' }, '{a-b} {} x'],
    ['{constructor}', {}, '{constructor}'],
  ])('%s with %o', (template, values, expected) => {
    expect(formatText(template, values)).toBe(expected);
  });
});

describe('formatDuration', () => {
  it.each([
    [0, '0 שניות'],
    [1, '1 שניות'],
    [59, '59 שניות'],
    [-5, '0 שניות'],
    [60, 'דקה'],
    [89, 'דקה'],
    [90, '2 דקות'],
    [3569, '59 דקות'],
    [3570, 'שעה'],
    [3660, 'שעה ו-דקה'],
    [5400, 'שעה ו-30 דקות'],
    [7200, 'שעתיים'],
    [7260, 'שעתיים ו-דקה'],
    [18000, '5 שעות'],
  ])('%d seconds', (seconds, expected) => {
    expect(formatDuration(seconds)).toBe(expected);
  });
});

describe('clocks', () => {
  it.each([
    [-3, '0:00', '00:00'],
    [59, '0:59', '00:59'],
    [3599, '59:59', '59:59'],
    [3600, '1:00:00', '01:00:00'],
    [3723.9, '1:02:03', '01:02:03'],
    [36000, '10:00:00', '10:00:00'],
  ])('%d seconds', (seconds, short, long) => {
    expect(formatClock(seconds)).toBe(short);
    expect(formatClockLong(seconds)).toBe(long);
  });

  it('writes an offset from milliseconds', () => {
    expect(formatOffset(61_999)).toBe('1:01');
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10239, '10.0 KB'],
    [10240, '10 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [2 ** 30 * 5, '5.0 GB'],
    [2 ** 50, '1024 TB'],
  ])('%d bytes', (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });
});

describe('languages', () => {
  it.each([
    ['he-IL', 'he', 'rtl'],
    ['HE_il', 'he', 'rtl'],
    ['iw', 'he', 'rtl'],
    [undefined, 'he', 'rtl'],
    ['', 'he', 'rtl'],
    ['  ', 'he', 'rtl'],
    ['ar-EG', 'ar', 'rtl'],
    ['en-US', 'en', 'ltr'],
  ])('%s', (code, language, direction) => {
    expect(normalizeLanguage(code)).toBe(language);
    expect(textDirection(code)).toBe(direction);
  });
});

describe('meetingStatusLabel', () => {
  it.each([
    ['failed', 'no_audio', 'נכשלה - אין שמע'],
    ['failed', null, 'נכשלה'],
    ['ready', 'no_audio', 'מוכנה'],
    ['archived', null, 'archived'],
    ['toString', null, 'toString'],
  ])('%s with %s', (status, code, label) => {
    expect(meetingStatusLabel(status, code)).toBe(label);
  });
});

describe('durationBucket', () => {
  it.each([
    [0, '0_1m'],
    [59, '0_1m'],
    [60, '1_5m'],
    [299, '1_5m'],
    [300, '5_15m'],
    [900, '15_30m'],
    [1800, '30_60m'],
    [3599, '30_60m'],
    [3600, '60m_plus'],
  ])('%d seconds', (seconds, bucket) => {
    expect(durationBucket(seconds)).toBe(bucket);
  });
});

describe('dates', () => {
  it('writes a Hebrew date and a two-digit time from each input form', () => {
    const when = new Date(2026, 2, 5, 9, 7);
    for (const input of [when, when.getTime(), when.toISOString()]) {
      expect(formatDate(input)).toMatch(/5.*2026/);
      expect(formatTime(input)).toBe('09:07');
    }
  });
});
