// When the onboarding prompts may ask: the display name once, and the e-mail consent only after the
// user has seen the product work, at most twice, a week apart.

export const NEW_ACCOUNT_MS = 86_400_000;
export const QUIET_AFTER_CLOSE_MS = 604_800_000;
export const MAX_CLOSES = 2;

/** How often the marketing prompt was closed without an answer, and when last. */
export interface Snooze {
  closes: number;
  lastClosedAt: string | null;
}

/** Read leniently: whatever cannot be read counts as no close. */
export function readSnooze(text: string | null): Snooze {
  let value: unknown = null;
  try {
    value = text === null ? null : JSON.parse(text);
  } catch {
    // An unreadable memory is no memory.
  }
  const fields = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  const closes = typeof fields.closes === 'number' && fields.closes > 0 ? Math.floor(fields.closes) : 0;
  return { closes, lastClosedAt: typeof fields.lastClosedAt === 'string' ? fields.lastClosedAt : null };
}

export function closedOnce(snooze: Snooze, now: Date): Snooze {
  return { closes: snooze.closes + 1, lastClosedAt: now.toISOString() };
}

export const asksDisplayName = (displayName: string | null | undefined, promptDone: string | null) =>
  (displayName ?? '').trim() === '' && promptDone !== '1';

/** Whether the account may still be new, so that only a seen summary lets the prompt ask. */
export function mayBeNewAccount(createdAt: string | null | undefined, now: number): boolean {
  const created = createdAt ? Date.parse(createdAt) : NaN;
  return !Number.isFinite(created) || now - created < NEW_ACCOUNT_MS;
}

export interface MarketingLook {
  hasConsent: boolean;
  snooze: Snooze;
  summaryViewed: boolean;
  accountCreatedAt: string | null | undefined;
  now: number;
}

export function offersMarketingPrompt({ hasConsent, snooze, summaryViewed, accountCreatedAt, now }: MarketingLook): boolean {
  if (hasConsent || snooze.closes >= MAX_CLOSES) return false;
  const lastClosed = snooze.lastClosedAt ? Date.parse(snooze.lastClosedAt) : NaN;
  if (snooze.closes >= 1 && Number.isFinite(lastClosed) && now - lastClosed < QUIET_AFTER_CLOSE_MS) return false;
  return summaryViewed || !mayBeNewAccount(accountCreatedAt, now);
}
