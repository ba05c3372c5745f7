import { describe, expect, it } from 'vitest';
import type { LinkAccount } from '../../base/links/deep-link';
import type { QuitBlock } from '../../capture';
import { createDeepLinkDeduper, DUPLICATE_WINDOW_MS, linkConsent } from './link-consent';

describe('deepLinkDeduper', () => {
  it('handles a code or plain link once per run unless its handling failed', () => {
    const deduper = createDeepLinkDeduper();
    expect(deduper.claim('code:a', 'code', 'onOpenUrl', 0)).toBe(true);
    expect(deduper.claim('code:a', 'code', 'second-instance', 500)).toBe(false);
    expect(deduper.claim('code:a', 'code', 'onOpenUrl', 10 * DUPLICATE_WINDOW_MS)).toBe(false);
    deduper.release('code:a');
    expect(deduper.claim('code:a', 'code', 'onOpenUrl', 10 * DUPLICATE_WINDOW_MS)).toBe(true);
  });

  it.each([
    { source: 'onOpenUrl', laterMs: 59_999, accepted: false },
    { source: 'onOpenUrl', laterMs: 60_000, accepted: true },
    { source: 'onOpenUrl', laterMs: 61_000, accepted: true },
    { source: 'second-instance', laterMs: 61_000, accepted: true },
    { source: 'getCurrent', laterMs: 61_000, accepted: false },
  ] as const)('a token link again from $source after $laterMs ms: accepted $accepted', ({ source, laterMs, accepted }) => {
    const deduper = createDeepLinkDeduper();
    const start = 1_000_000;
    expect(deduper.claim('token:t', 'token', 'onOpenUrl', start)).toBe(true);
    expect(deduper.claim('token:t', 'token', source, start + laterMs)).toBe(accepted);
  });

  it('keeps a declined link from coming back through the start-up links only', () => {
    const deduper = createDeepLinkDeduper();
    deduper.claim('code:d', 'code', 'onOpenUrl', 0);
    deduper.decline('code:d');
    expect(deduper.claim('code:d', 'code', 'getCurrent', 1)).toBe(false);
    expect(deduper.claim('code:d', 'code', 'onOpenUrl', 2)).toBe(true);
  });
});

describe('linkConsent', () => {
  const token = (userId: string | null): LinkAccount => ({ kind: 'token', userId, email: 'x@example.test' });
  const otp: LinkAccount = { kind: 'otp' };
  const other: LinkAccount = { kind: 'other' };
  it.each([
    { why: 'a code link, nobody signed in', account: other, current: null, started: false, block: null, consent: 'apply' },
    { why: 'a code link during a recording', account: other, current: 'u1', started: false, block: 'recording', consent: 'apply' },
    { why: 'tokens nobody asked for', account: token('u2'), current: null, started: false, block: null, consent: 'ask_unrequested' },
    { why: 'a one-time token nobody asked for', account: otp, current: null, started: false, block: null, consent: 'ask_unrequested' },
    { why: 'tokens after a sign-in began here', account: token('u2'), current: null, started: true, block: null, consent: 'apply' },
    { why: 'tokens of the signed-in user', account: token('u1'), current: 'u1', started: false, block: 'recording', consent: 'apply' },
    { why: 'tokens of another user', account: token('u2'), current: 'u1', started: true, block: 'pending', consent: 'ask_switch' },
    { why: 'tokens of an unknown user', account: token(null), current: 'u1', started: false, block: null, consent: 'ask_switch' },
    { why: 'a one-time token while signed in', account: otp, current: 'u1', started: true, block: null, consent: 'ask_switch' },
    { why: 'another user during a recording', account: token('u2'), current: 'u1', started: false, block: 'recording', consent: 'refuse_recording' },
    { why: 'a one-time token during a recording', account: otp, current: 'u1', started: false, block: 'recording', consent: 'refuse_recording' },
  ] as const)('$why: $consent', ({ account, current, started, block, consent }) => {
    expect(linkConsent({ account, currentUserId: current, signInStarted: started, quitBlock: block as QuitBlock })).toBe(consent);
  });
});
