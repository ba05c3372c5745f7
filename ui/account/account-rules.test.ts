// The account's local rules: file checks before any upload, the template's length, and account
// deletion's code field, waits and refusal texts.
import { describe, expect, it } from 'vitest';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { ApiError, offlineError } from '../base/api/api-error';
import type { AccountLogo } from '../base/api/records';
import { DEFAULT_LOGO_MAX_BYTES, fileBase64, logoFileRefusal, logoMaxBytes, TEMPLATE_FILE_MAX_BYTES, templateFileRefusal } from './account-files';
import { codeDigits, codeValidityMinutes, confirmationMatches, deletionErrorText, secondsLeft, waitText } from './account-deletion-rules';
import { DEFAULT_TEMPLATE_LIMITS, templateLengthError } from './summary-template-rules';

const deletion = uiStrings.accountDeletion;
const template = uiStrings.settings.summaryTemplate;

describe('logo files', () => {
  const MAX = 512 * 1024;
  it.each([
    { why: 'a PNG of exactly the maximum', type: 'image/png', size: MAX, code: null },
    { why: 'a JPEG', type: 'image/jpeg', size: 10, code: null },
    { why: 'one byte over the maximum', type: 'image/png', size: MAX + 1, code: 'file_too_large' },
    { why: 'a GIF whatever its size', type: 'image/gif', size: 10, code: 'unsupported_media' },
    { why: 'a type the browser could not tell', type: '', size: 10, code: 'unsupported_media' },
    { why: 'the type is checked before the size', type: 'image/webp', size: MAX + 1, code: 'unsupported_media' },
  ])('$why', ({ type, size, code }) => {
    const refusal = logoFileRefusal({ type, size }, MAX);
    expect(refusal?.code ?? null).toBe(code);
    if (refusal) expect(refusal).toMatchObject({ status: code === 'file_too_large' ? 413 : 415, retryable: false });
  });

  it('a capitalised name with a PNG type passes: the name plays no part', () => {
    expect(logoFileRefusal(new File(['x'], 'LOGO.PNG', { type: 'image/png' }), MAX)).toBeNull();
  });

  it.each([
    { why: 'the service names its limit', logo: { max_bytes: 2_000 }, max: 2_000 },
    { why: 'no limit from the service', logo: { max_bytes: null }, max: DEFAULT_LOGO_MAX_BYTES },
    { why: 'no answer yet', logo: undefined, max: DEFAULT_LOGO_MAX_BYTES },
  ])('the largest logo: $why', ({ logo, max }) => {
    expect(logoMaxBytes(logo as AccountLogo | undefined)).toBe(max);
  });
});

describe('template files', () => {
  it.each([
    { why: 'a Word file written in capitals, at the limit', name: 'SUMMARY.DOCX', size: TEMPLATE_FILE_MAX_BYTES, code: null },
    { why: 'a text file', name: 'notes.txt', size: 1, code: null },
    { why: 'a markdown file', name: 'notes.md', size: 1, code: null },
    { why: 'one byte over the limit', name: 'summary.docx', size: TEMPLATE_FILE_MAX_BYTES + 1, code: 'file_too_large' },
    { why: 'an old Word file', name: 'summary.doc', size: 1, code: 'unsupported_media' },
    { why: 'the ending must be the last', name: 'summary.txt.pdf', size: 1, code: 'unsupported_media' },
    { why: 'no ending', name: 'docx', size: 1, code: 'unsupported_media' },
  ])('$why', ({ name, size, code }) => {
    expect(templateFileRefusal({ name, size })?.code ?? null).toBe(code);
  });

  it('reads a file as the base64 after the data URL comma', async () => {
    expect(await fileBase64(new File(['שלום, עולם'], 'a.txt', { type: 'text/plain' }))).toBe(Buffer.from('שלום, עולם').toString('base64'));
  });
});

describe('template length', () => {
  const padded = (count: number) => `   ${'א'.repeat(count)}  \n`;
  it.each([
    { why: '39 characters inside spaces are too short', text: padded(39), error: template.tooShort },
    { why: '40 characters inside spaces pass', text: padded(40), error: null },
    { why: 'the maximum passes', text: 'א'.repeat(6_000), error: null },
    {
      why: 'one over the maximum names it in Hebrew digits',
      text: 'א'.repeat(6_001),
      error: formatText(template.tooLong, { max: (6_000).toLocaleString('he-IL') }),
    },
  ])('$why', ({ text, error }) => {
    expect(templateLengthError(text, DEFAULT_TEMPLATE_LIMITS)).toBe(error);
  });
});

describe('the deletion code field', () => {
  it.each([
    { why: 'digits with a dash and a space', typed: '123-456 ', kept: '123456' },
    { why: 'cut at six', typed: '12345678', kept: '123456' },
    { why: 'letters dropped', typed: 'a1b2c3', kept: '123' },
    { why: 'Arabic-Indic digits are not the code', typed: '١٢٣', kept: '' },
  ])('$why', ({ typed, kept }) => {
    expect(codeDigits(typed)).toBe(kept);
  });

  it.each([
    { expiresIn: 900, minutes: 15 },
    { expiresIn: undefined, minutes: 15 },
    { expiresIn: 0, minutes: 15 },
    { expiresIn: -60, minutes: 15 },
    { expiresIn: '600', minutes: 15 },
    { expiresIn: 600, minutes: 10 },
    { expiresIn: 90, minutes: 2 },
  ])('a validity of $expiresIn seconds shows $minutes minutes', ({ expiresIn, minutes }) => {
    expect(codeValidityMinutes(expiresIn)).toBe(minutes);
  });

  it.each([
    { typed: 'מחיקה', matches: true },
    { typed: '  מחיקה ', matches: true },
    { typed: 'מחיקת', matches: false },
    { typed: 'מחי קה', matches: false },
    { typed: '', matches: false },
  ])('"$typed" matches the confirmation word: $matches', ({ typed, matches }) => {
    expect(confirmationMatches(typed)).toBe(matches);
  });
});

describe('deletion waits', () => {
  it.each([
    { seconds: 0, text: formatText(deletion.timeSeconds, { count: 0 }) },
    { seconds: 0.2, text: deletion.timeOneSecond },
    { seconds: 1, text: deletion.timeOneSecond },
    { seconds: 59.5, text: formatText(deletion.timeSeconds, { count: 60 }) },
    { seconds: 90, text: formatText(deletion.timeSeconds, { count: 90 }) },
    { seconds: 91, text: formatText(deletion.timeMinutes, { count: 2 }) },
    { seconds: 120, text: formatText(deletion.timeMinutes, { count: 2 }) },
    { seconds: 121, text: formatText(deletion.timeMinutes, { count: 3 }) },
    { seconds: -5, text: formatText(deletion.timeSeconds, { count: 0 }) },
  ])('$seconds seconds read "$text"', ({ seconds, text }) => {
    expect(waitText(seconds)).toBe(text);
  });

  it.each([
    { left: 60_000, seconds: 60 },
    { left: 59_001, seconds: 60 },
    { left: 1, seconds: 1 },
    { left: 0, seconds: 0 },
    { left: -3_000, seconds: 0 },
  ])('$left ms before the end leaves $seconds s', ({ left, seconds }) => {
    expect(secondsLeft(1_000_000 + left, 1_000_000)).toBe(seconds);
  });
});

describe('deletion refusals', () => {
  const refusal = (code: string, retryAfter?: number) => new ApiError(code, 400, false, { retryAfter });
  it.each([
    { why: 'a wrong code', error: refusal('invalid_code'), step: 'deletion', text: deletion.errors.invalidCode },
    { why: 'an expired code', error: refusal('code_expired'), step: 'deletion', text: deletion.errors.codeExpired },
    { why: 'too many tries', error: refusal('too_many_attempts'), step: 'deletion', text: deletion.errors.tooManyAttempts },
    {
      why: 'rate limited with the service wait',
      error: refusal('rate_limited', 120),
      step: 'code_request',
      text: formatText(deletion.errors.rateLimited, { time: formatText(deletion.timeMinutes, { count: 2 }) }),
    },
    {
      why: 'rate limited without a wait counts a minute',
      error: refusal('rate_limited'),
      step: 'code_request',
      text: formatText(deletion.errors.rateLimited, { time: formatText(deletion.timeSeconds, { count: 60 }) }),
    },
    { why: 'the confirmation word refused', error: refusal('invalid_confirmation'), step: 'deletion', text: deletion.confirmMismatch },
    { why: 'an offline code request', error: offlineError('down'), step: 'code_request', text: deletion.errors.offline },
    { why: 'a server failure while sending', error: new ApiError('internal_error', 500, true), step: 'code_request', text: deletion.errors.sendFailed },
    { why: 'a server failure while deleting', error: new ApiError('internal_error', 500, true), step: 'deletion', text: deletion.errors.deleteFailed },
    { why: 'something that is not a server error', error: new TypeError('boom'), step: 'deletion', text: deletion.errors.deleteFailed },
  ] as const)('$why', ({ error, step, text }) => {
    expect(deletionErrorText(error, step, true)).toBe(text);
  });

  it('the browser reporting no network words any unknown failure as offline', () => {
    expect(deletionErrorText(new ApiError('internal_error', 500, true), 'deletion', false)).toBe(deletion.errors.offline);
    expect(deletionErrorText(new ApiError('invalid_code', 400, false), 'deletion', false)).toBe(deletion.errors.invalidCode);
  });
});
