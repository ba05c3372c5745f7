// Filling the table's placeholders, and the small formatters every screen shares.
import { onFirstUse } from '../first-use';
import { uiStrings } from './ui-strings';

/** Fills every "{name}" whose name the map holds; other placeholders stay as written. */
export function formatText(template: string, values: Record<string, unknown>): string {
  return template.replace(/\{(\w+)\}/g, (placeholder, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : placeholder,
  );
}

/** A count in words of the right grammatical number: Hebrew says "one" after the noun, in its singular. */
export function countText(count: number, texts: { many: string; one: string }): string {
  return count === 1 ? texts.one : formatText(texts.many, { count });
}

/** The label of a meeting's status; a status the table lacks is shown as its code. */
export function meetingStatusLabel(status: string, errorCode?: string | null): string {
  if (status === 'failed' && errorCode === 'no_audio') return uiStrings.meetingStatus.failedNoAudio;
  return lookupByCode(uiStrings.meetingStatus, status) ?? status;
}

/** A text of a section indexed by a code from the core or the service; nothing for an unknown code. */
export function lookupByCode(section: Readonly<Record<string, unknown>>, code: string): string | undefined {
  const text = Object.hasOwn(section, code) ? section[code] : undefined;
  return typeof text === 'string' ? text : undefined;
}

export type DateInput = Date | string | number;

// A formatter loads its locale's data when it is made, which no screen before the sign-in page needs.
const dateFormat = onFirstUse(() => new Intl.DateTimeFormat('he-IL', { day: 'numeric', month: 'short', year: 'numeric' }));
const timeFormat = onFirstUse(() => new Intl.DateTimeFormat('he-IL', { hour: '2-digit', minute: '2-digit' }));

const toDate = (value: DateInput) => (value instanceof Date ? value : new Date(value));

export function formatDate(value: DateInput): string {
  return dateFormat().format(toDate(value));
}

export function formatTime(value: DateInput): string {
  return timeFormat().format(toDate(value));
}

const pad2 = (n: number) => String(n).padStart(2, '0');

function clockParts(seconds: number): [number, number, number] {
  const s = Math.floor(Math.max(0, seconds));
  return [Math.floor(s / 3600), Math.floor((s % 3600) / 60), s % 60];
}

/** A duration as a clock: "m:ss", or "h:mm:ss" from an hour on. */
export function formatClock(seconds: number): string {
  const [h, m, s] = clockParts(seconds);
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${m}:${pad2(s)}`;
}

/** A duration as a clock with every part two digits: "mm:ss", or "hh:mm:ss" from an hour on. */
export function formatClockLong(seconds: number): string {
  const [h, m, s] = clockParts(seconds);
  return h > 0 ? `${pad2(h)}:${pad2(m)}:${pad2(s)}` : `${pad2(m)}:${pad2(s)}`;
}

/** An offset into a recording, given in milliseconds. */
export function formatOffset(milliseconds: number): string {
  return formatClock(Math.floor(milliseconds / 1000));
}

const minutesWord = (m: number) => (m === 1 ? 'דקה' : `${m} דקות`);

function hoursWord(h: number): string {
  if (h === 1) return 'שעה';
  if (h === 2) return 'שעתיים';
  return `${h} שעות`;
}

/** A duration in Hebrew words, rounded to whole minutes from a minute on. */
export function formatDuration(seconds: number): string {
  const s = Math.floor(Math.max(0, seconds));
  if (s < 60) return `${s} שניות`;
  const n = Math.floor(s / 60 + 0.5);
  const h = Math.floor(n / 60);
  const m = n % 60;
  if (h === 0) return minutesWord(m);
  if (m === 0) return hoursWord(h);
  return `${hoursWord(h)} ו-${minutesWord(m)}`;
}

const BYTE_UNITS = ['KB', 'MB', 'GB', 'TB'] as const;

export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value >= 10 ? value.toFixed(0) : value.toFixed(1)} ${BYTE_UNITS[unit]}`;
}

const RIGHT_TO_LEFT = new Set(['he', 'ar', 'fa', 'ur', 'yi']);

/** The primary language of a code; an absent or empty code is Hebrew. */
export function normalizeLanguage(code?: string | null): string {
  const trimmed = (code ?? 'he').trim().toLowerCase();
  if (trimmed === '') return 'he';
  const primary = trimmed.split(/[-_]/)[0] ?? 'he';
  return primary === 'iw' ? 'he' : primary;
}

export function textDirection(code?: string | null): 'rtl' | 'ltr' {
  return RIGHT_TO_LEFT.has(normalizeLanguage(code)) ? 'rtl' : 'ltr';
}

export type DurationBucket = '0_1m' | '1_5m' | '5_15m' | '15_30m' | '30_60m' | '60m_plus';

export function durationBucket(seconds: number): DurationBucket {
  if (seconds < 60) return '0_1m';
  if (seconds < 300) return '1_5m';
  if (seconds < 900) return '5_15m';
  if (seconds < 1800) return '15_30m';
  if (seconds < 3600) return '30_60m';
  return '60m_plus';
}
