// Meetings whose finalisation the service refused for a reason that retrying cannot fix (a meeting
// longer than the product's limit). The uploader stops trying them for a while, and the lists and
// the processing screen show them as held. The refusal codes are kept in the page's storage, shared
// by the windows; the suppression times only in memory.
import { useSyncExternalStore } from 'react';
import { ApiError } from '../../base/api/api-error';

const STORAGE_KEY = 'mervalo.finalizeRejections';
const SUPPRESSION_MS = 1_800_000;
const REFUSAL_CODES: ReadonlySet<string> = new Set(['meeting_too_long']);

export type RefusalCode = 'meeting_too_long';

const isRefusalCode = (code: unknown): code is RefusalCode => typeof code === 'string' && REFUSAL_CODES.has(code);

function readStored(): Map<string, RefusalCode> {
  const codes = new Map<string, RefusalCode>();
  try {
    const value: unknown = JSON.parse(localStorage.getItem(STORAGE_KEY) ?? '{}');
    if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
      for (const [id, code] of Object.entries(value)) if (isRefusalCode(code)) codes.set(id, code);
    }
  } catch {
    // An unreadable value counts as no refusals.
  }
  return codes;
}

let codes = readStored();
const suppressedUntil = new Map<string, number>();
const listeners = new Set<() => void>();

function changed(): void {
  for (const listener of listeners) listener();
}

function store(): void {
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify(Object.fromEntries(codes)));
  } catch {
    // Kept in memory for this page.
  }
  changed();
}

// Another window changed the refusals, or the page's storage was cleared.
if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    if (event.key !== null && event.key !== STORAGE_KEY) return;
    codes = readStored();
    changed();
  });
}

/** The refusal code of a failed finalisation, when it is one. */
export function finalizeRejectionCode(error: unknown): RefusalCode | null {
  if (!(error instanceof ApiError) || (error.status !== 400 && error.status !== 402)) return null;
  return isRefusalCode(error.code) ? error.code : null;
}

export function rememberFinalizeRejection(meetingId: string, code: RefusalCode, now = Date.now()): void {
  suppressedUntil.set(meetingId, now + SUPPRESSION_MS);
  if (codes.get(meetingId) === code) return;
  codes.set(meetingId, code);
  store();
}

export function clearFinalizeRejection(meetingId: string): void {
  suppressedUntil.delete(meetingId);
  if (!codes.delete(meetingId)) return;
  store();
}

export function clearAllFinalizeRejections(): void {
  suppressedUntil.clear();
  codes = new Map();
  store();
}

export function isFinalizeSuppressed(meetingId: string, now = Date.now()): boolean {
  return now < (suppressedUntil.get(meetingId) ?? 0);
}

export const finalizeRejectionOf = (meetingId: string): RefusalCode | null => codes.get(meetingId) ?? null;

/** The refusal still describes the meeting: the server has not moved it on since. */
export function rejectionStillApplies(status: string | null | undefined, errorCode: string | null | undefined): boolean {
  if (status == null || status === 'recording' || status === 'draft' || status === 'finalizing') return true;
  return status === 'failed' && isRefusalCode(errorCode);
}

/** The meeting's refusal as views show it; they draw again when the refusals change. */
export function useFinalizeRejection(
  meetingId: string,
  status: string | null | undefined,
  errorCode: string | null | undefined,
): RefusalCode | null {
  const code = useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => finalizeRejectionOf(meetingId),
  );
  return code !== null && rejectionStillApplies(status, errorCode) ? code : null;
}
