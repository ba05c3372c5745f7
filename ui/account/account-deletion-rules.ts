// The rules of account deletion: the e-mailed code, the waits and their texts, the confirmation
// word and the text of each refusal.
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { ApiError } from '../base/api/api-error';

const texts = uiStrings.accountDeletion;

export const DELETE_ACCOUNT_PATH = '/delete-account';
export const CODE_LENGTH = 6;
/** The wait before another code may be asked for, after one was sent or when the service names none. */
export const RESEND_WAIT_SECONDS = 60;
const DEFAULT_CODE_VALIDITY_SECONDS = 900;

/** What the code field keeps of what was typed or pasted: the digits, at most six. */
export function codeDigits(input: string): string {
  return input.replace(/\D/g, '').slice(0, CODE_LENGTH);
}

/** The code's validity in whole minutes, from the code request's `expires_in` when it is a positive number. */
export function codeValidityMinutes(expiresIn: unknown): number {
  const seconds = typeof expiresIn === 'number' && Number.isFinite(expiresIn) && expiresIn > 0 ? expiresIn : DEFAULT_CODE_VALIDITY_SECONDS;
  return Math.round(seconds / 60);
}

/** The wait a "rate_limited" refusal asks for, in seconds. */
export function refusalWaitSeconds(error: unknown): number {
  return error instanceof ApiError && typeof error.retryAfter === 'number' ? error.retryAfter : RESEND_WAIT_SECONDS;
}

/** Whole seconds until `endsAt`, rounded up and never below 0. */
export function secondsLeft(endsAt: number, now: number): number {
  return Math.max(0, Math.ceil((endsAt - now) / 1000));
}

/** A wait as the page words it: one second, up to 90 seconds, else whole minutes rounded up. */
export function waitText(seconds: number): string {
  const whole = Math.max(0, Math.ceil(seconds));
  if (whole === 1) return texts.timeOneSecond;
  if (whole <= 90) return formatText(texts.timeSeconds, { count: whole });
  return formatText(texts.timeMinutes, { count: Math.ceil(whole / 60) });
}

export function confirmationMatches(typed: string): boolean {
  return typed.trim() === texts.confirmWord;
}

export type DeletionStep = 'code_request' | 'deletion';

/** The text of a failure; `online` is the browser's own view of the network. */
export function deletionErrorText(error: unknown, step: DeletionStep, online: boolean): string {
  const code = error instanceof ApiError ? error.code : '';
  switch (code) {
    case 'invalid_code':
      return texts.errors.invalidCode;
    case 'code_expired':
      return texts.errors.codeExpired;
    case 'too_many_attempts':
      return texts.errors.tooManyAttempts;
    case 'rate_limited':
      return formatText(texts.errors.rateLimited, { time: waitText(refusalWaitSeconds(error)) });
    case 'invalid_confirmation':
      return texts.confirmMismatch;
  }
  if ((error instanceof ApiError && error.isOffline) || !online) return texts.errors.offline;
  return step === 'code_request' ? texts.errors.sendFailed : texts.errors.deleteFailed;
}
