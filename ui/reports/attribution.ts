// The campaign an install came from: an attribution link leaves its id here, and the id is claimed
// for the signed-in account once, then forgotten.
import { isDesktop } from '../base/bridge/shell';
import { ApiError } from '../base/api/api-error';
import { isUuid } from '../base/links/deep-link';
import { readStored, removeStored, writeStored } from './page-storage';
import { reportsApi } from './reports-api';

export const ATTRIBUTION_KEY = 'mervalo.meta.aid';

/** The id in its kept form, or null when the text is no UUID. */
function attributionIdOf(text: string | null | undefined): string | null {
  const trimmed = text?.trim() ?? null;
  return isUuid(trimmed) ? trimmed.toLowerCase() : null;
}

/** Keeps a link's `aid` when it is a UUID, replacing an older one. */
export function captureAttribution(aid: string | null): void {
  if (!isDesktop()) return;
  const id = attributionIdOf(aid);
  if (id) writeStored(ATTRIBUTION_KEY, id);
}

export function storedAttribution(): string | null {
  return attributionIdOf(readStored(ATTRIBUTION_KEY));
}

/** A refusal that will never turn into an acceptance; an expired session or a busy service may. */
const neverAccepted = (error: unknown) =>
  error instanceof ApiError && error.status >= 400 && error.status <= 499 && error.status !== 401 && error.status !== 429;

// A second trigger for the same id while its claim runs (the profile arriving during a sign-in by
// link) joins that claim instead of sending another.
const claimsInFlight = new Map<string, Promise<boolean>>();

/** Claims the kept id for the signed-in account; true when the service took it. */
export function claimAttribution(): Promise<boolean> {
  const aid = isDesktop() ? storedAttribution() : null;
  if (!aid) return Promise.resolve(false);
  const running = claimsInFlight.get(aid);
  if (running) return running;
  // An id captured while this claim ran is a newer campaign and stays for its own claim.
  const forget = () => storedAttribution() === aid && removeStored(ATTRIBUTION_KEY);
  const claim = reportsApi.claimAttribution(aid).then(
    () => {
      forget();
      return true;
    },
    (error: unknown) => {
      if (neverAccepted(error)) forget();
      return false;
    },
  );
  claimsInFlight.set(aid, claim);
  void claim.finally(() => claimsInFlight.delete(aid));
  return claim;
}
