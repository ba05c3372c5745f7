import type { Session } from '@supabase/supabase-js';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../base/testing/fake-shell';
import { ApiError } from '../base/api/api-error';
import { postSigninReport, signInFailureCode } from './sign-in-reports';

const sent = vi.hoisted(() => ({ events: [] as unknown[][], functions: [] as unknown[][], claims: 0 }));
vi.mock('../base/api/service-events', () => ({
  serviceEvents: {
    trackEvent: async (...args: unknown[]) => void sent.events.push(args),
  },
}));
vi.mock('./reports-api', () => ({ reportsApi: { claimAttribution: async () => void (sent.claims += 1) } }));
vi.mock('../base/api/functions', () => ({ invokeFunction: async (...args: unknown[]) => void sent.functions.push(args) }));

describe('sign-in failure codes', () => {
  const failure = (message: string, code?: unknown) => Object.assign(new Error(message), code === undefined ? {} : { code });
  it.each([
    ['the error names its own code', 'pkce', failure('whatever', 'bad_code_verifier'), 'pkce_bad_code_verifier'],
    ['an own code with capitals is not one', 'tokens', failure('Token has expired', 'Expired'), 'tokens_expired_or_used'],
    ['the verifier was not found', 'pkce', failure('invalid request: both auth code and code verifier should be non-empty'), 'pkce_flow_state'],
    ['"flow state" with one character between', 'pkce', failure('flow_state_not_found'), 'pkce_flow_state'],
    ['a used one-time token', 'otp', failure('Email link is invalid or has expired'), 'otp_expired_or_used'],
    ['a timed-out request', 'tokens', failure('request timed out'), 'tokens_offline'],
    ['a fetch that failed', 'pkce', new TypeError('Failed to fetch'), 'pkce_offline'],
    ['an unreadable link', 'none', failure('invalid deep link: mervalo:%'), 'none_bad_link'],
    ['anything else', 'tokens', failure('boom'), 'tokens_failed'],
    ['a code of 49 characters is not taken', 'pkce', failure('boom', 'a'.repeat(49)), 'pkce_failed'],
    ['an ApiError by its code', 'pkce', new ApiError('offline', 0, true), 'pkce_offline'],
  ])('%s', (_why, flow, error, code) => {
    expect(signInFailureCode(flow as 'pkce', error)).toBe(code);
  });

  it('cuts the code to 64 characters', () => {
    expect(signInFailureCode('tokens', failure('x', 'a'.repeat(48)))).toHaveLength(55);
    expect(signInFailureCode('tokens', failure('x', 'a'.repeat(48))).length).toBeLessThanOrEqual(64);
  });
});

describe('after a sign-in by link', () => {
  const NOW = Date.parse('2026-05-01T12:00:00Z');
  const sessionOf = (provider: string, createdMsAgo: number) =>
    ({
      user: {
        id: 'user-1',
        email: ' dana@example.test ',
        created_at: new Date(NOW - createdMsAgo).toISOString(),
        app_metadata: { provider },
      },
    }) as unknown as Session;

  beforeEach(() => {
    installFakeShell();
    localStorage.clear();
    sent.events = [];
    sent.functions = [];
    sent.claims = 0;
  });

  it.each([
    ['an e-mail confirmation of an account made 3 minutes ago sends a conversion', 'email', 3 * 60_000, 'mervalo://auth/callback?code=c', 1],
    ['the same sign-in 11 minutes after sign-up sends none', 'email', 11 * 60_000, 'mervalo://auth/callback?code=c', 0],
    ['a new account signing in by a link that is no callback sends none', 'google', 60_000, 'mervalo://open-app?code=c', 0],
  ])('%s', async (_why, provider, age, link, conversions) => {
    await postSigninReport(sessionOf(provider, age), link, NOW);
    expect(sent.functions).toHaveLength(conversions);
    expect(sent.events).toEqual([['app_signin', expect.objectContaining({ ok: true, flow: 'pkce', provider })]]);
  });

  it('names the campaign in the conversion even though the claim forgot it', async () => {
    localStorage.setItem('mervalo.meta.aid', '0b7c9a52-3f1e-4d6a-9c1b-2a4e5f6d7c8b');
    await postSigninReport(sessionOf('google', 60_000), 'mervalo://auth/callback?code=c', NOW);
    expect(sent.claims).toBe(1);
    expect(sent.functions).toEqual([
      [
        'public-meta',
        {
          event_name: 'CompleteRegistration',
          event_id: 'complete_registration:user-1',
          email: 'dana@example.test',
          external_id: 'user-1',
          content_name: 'desktop_google_signup',
          content_category: 'signup',
          source: 'desktop',
          aid: '0b7c9a52-3f1e-4d6a-9c1b-2a4e5f6d7c8b',
          event_source_url: 'https://mervalo.co.il/open-app/',
        },
      ],
    ]);
  });

  it('reports the sign-in without a provider and claims nothing when no session came', async () => {
    await postSigninReport(null, 'mervalo://open-app#access_token=a&refresh_token=b', NOW);
    expect(sent.events).toEqual([['app_signin', expect.not.objectContaining({ provider: expect.anything() })]]);
    expect(sent.claims).toBe(0);
  });
});
