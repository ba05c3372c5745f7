// Which incoming links are dropped as repeats, and which need the user's word before they change
// who is signed in.
import type { QuitBlock } from '../../capture';
import type { DuplicateKind, LinkAccount } from '../../base/links/deep-link';

export const DUPLICATE_WINDOW_MS = 60_000;

export type LinkSource = 'getCurrent' | 'onOpenUrl' | 'second-instance';

export interface DeepLinkDeduper {
  /** Accepts the first delivery of a link and refuses its repeats. */
  claim(key: string, kind: DuplicateKind, source: LinkSource, now: number): boolean;
  /** Forgets a link whose handling failed, so the next delivery tries again. */
  release(key: string): void;
  /** Forgets a link the user turned down, and keeps the start-up links from bringing it back. */
  decline(key: string): void;
}

export function createDeepLinkDeduper(): DeepLinkDeduper {
  const handled = new Set<string>();
  const tokenClaimedAt = new Map<string, number>();
  const tokensEverClaimed = new Set<string>();
  const declined = new Set<string>();
  const forget = (key: string) => {
    handled.delete(key);
    tokenClaimedAt.delete(key);
  };
  return {
    claim(key, kind, source, now) {
      for (const [token, at] of tokenClaimedAt) if (now - at >= DUPLICATE_WINDOW_MS) tokenClaimedAt.delete(token);
      if (source === 'getCurrent' && declined.has(key)) return false;
      if (kind !== 'token') {
        if (handled.has(key)) return false;
        handled.add(key);
        return true;
      }
      if ((source === 'getCurrent' && tokensEverClaimed.has(key)) || tokenClaimedAt.has(key)) return false;
      tokenClaimedAt.set(key, now);
      tokensEverClaimed.add(key);
      return true;
    },
    release: forget,
    decline(key) {
      forget(key);
      declined.add(key);
    },
  };
}

export interface ConsentInput {
  account: LinkAccount;
  /** The signed-in user, or null. */
  currentUserId: string | null;
  /** A sign-in was started from this application in this run (Google, or the website's pages). */
  signInStarted: boolean;
  quitBlock: QuitBlock;
}

/**
 * - "apply": the link is used as it is;
 * - "ask_switch": it would sign in another account than the current one;
 * - "ask_unrequested": nobody is signed in and nobody here asked to sign in, so a link from any web
 *   page could sign the application into a stranger's account: the user confirms the address first;
 * - "refuse_recording": it would switch accounts in the middle of a recording.
 * A PKCE code can only be completed by the application that began the sign-in, so it never asks.
 */
export type Consent = 'apply' | 'ask_switch' | 'ask_unrequested' | 'refuse_recording';

export function linkConsent({ account, currentUserId, signInStarted, quitBlock }: ConsentInput): Consent {
  if (account.kind === 'other') return 'apply';
  if (currentUserId === null) return signInStarted ? 'apply' : 'ask_unrequested';
  if (account.kind === 'token' && account.userId === currentUserId) return 'apply';
  return quitBlock === 'recording' ? 'refuse_recording' : 'ask_switch';
}
