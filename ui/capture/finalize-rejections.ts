// Meetings whose finalisation the service refused for a reason that retrying will not cure. The
// uploader holds them back for 30 minutes (in memory, so a reload tries again); the refusal code
// is kept in the page's storage, so that every window's processing view can explain it.
import { useSyncExternalStore } from 'react';
import { ApiError } from '../meetings/api/api-error';

const STORAGE_KEY = 'mervalo.finalizeRejections';
const SUPPRESSION_MS = 1_800_000;
const REFUSAL_CODES = new Set(['meeting_too_long']);
const STILL_OPEN_STATUSES = new Set(['recording', 'draft', 'finalizing']);

const suppressedUntil = new Map<string, number>();
let codes = readStoredCodes();
const listeners = new Set<() => void>();

function readStoredCodes(): Record<string, string> {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(STORAGE_KEY) ?? '{}');
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    return Object.fromEntries(Object.entries(parsed).filter(([, code]) => typeof code === 'string' && REFUSAL_CODES.has(code)));
  } catch {
    return {};
  }
}

function changed(next: Record<string, string>): void {
  codes = next;
  try {
    window.localStorage.setItem(STORAGE_KEY, JSON.stringify(codes));
  } catch {
    // The memory still holds the codes for this window.
  }
  for (const listener of listeners) listener();
}

// Another window changed the codes, or the page's storage was cleared.
window.addEventListener('storage', (event) => {
  if (event.key !== null && event.key !== STORAGE_KEY) return;
  codes = readStoredCodes();
  for (const listener of listeners) listener();
});

function finalizeRejectionCode(error: unknown): string | null {
  if (!(error instanceof ApiError) || (error.status !== 400 && error.status !== 402)) return null;
  return REFUSAL_CODES.has(error.code) ? error.code : null;
}

function rememberFinalizeRejection(meetingId: string, code: string): void {
  suppressedUntil.set(meetingId, Date.now() + SUPPRESSION_MS);
  if (codes[meetingId] !== code) changed({ ...codes, [meetingId]: code });
}

function clearFinalizeRejection(meetingId: string): void {
  suppressedUntil.delete(meetingId);
  if (meetingId in codes) {
    const { [meetingId]: _forgotten, ...rest } = codes;
    changed(rest);
  }
}

function clearAllFinalizeRejections(): void {
  suppressedUntil.clear();
  changed({});
}

function isFinalizeSuppressed(meetingId: string): boolean {
  return Date.now() < (suppressedUntil.get(meetingId) ?? 0);
}

function finalizeRejectionOf(meetingId: string): string | null {
  return codes[meetingId] ?? null;
}

/** Whether a refusal still explains the meeting's state on the service. */
function rejectionStillApplies(serverStatus: string | null | undefined, serverErrorCode: string | null | undefined): boolean {
  if (!serverStatus || STILL_OPEN_STATUSES.has(serverStatus)) return true;
  return serverStatus === 'failed' && serverErrorCode != null && REFUSAL_CODES.has(serverErrorCode);
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

/** For views: the meeting's refusal code while it still applies; re-renders when the memory changes. */
function useFinalizeRejection(
  meetingId: string,
  serverStatus: string | null | undefined,
  serverErrorCode: string | null | undefined,
): string | null {
  const code = useSyncExternalStore(subscribe, () => finalizeRejectionOf(meetingId));
  return code !== null && rejectionStillApplies(serverStatus, serverErrorCode) ? code : null;
}

export const finalizeRejectionMemory = {
  finalizeRejectionCode,
  rememberFinalizeRejection,
  clearFinalizeRejection,
  clearAllFinalizeRejections,
  isFinalizeSuppressed,
  finalizeRejectionOf,
  rejectionStillApplies,
  useFinalizeRejection,
};
