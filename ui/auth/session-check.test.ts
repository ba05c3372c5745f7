// What a failed account load makes of the session, by what the back end's authentication answers.
import { type AuthError, AuthApiError, AuthRetryableFetchError } from '@supabase/supabase-js';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { authClient } from '../base/api/auth-client';
import { checkSessionAfterFailedLoad, type SessionVerdict } from './session-check';

vi.mock('../base/api/auth-diagnostics', () => ({ logAuthDiagnostic: vi.fn() }));

const unreachable = () => new AuthRetryableFetchError('Failed to fetch', 0);

describe('checkSessionAfterFailedLoad', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each<{ why: string; user: AuthError | null; refresh?: AuthError | null; verdict: SessionVerdict }>([
    { why: 'the session is good: the load failed for another reason', user: null, verdict: 'kept' },
    { why: 'the back end is out of reach: nothing is known about the session', user: unreachable(), verdict: 'kept' },
    { why: 'a refused token whose refresh works', user: new AuthApiError('invalid JWT', 401, 'bad_jwt'), refresh: null, verdict: 'renewed' },
    { why: 'a refused token whose refresh cannot be sent', user: new AuthApiError('invalid JWT', 401, 'bad_jwt'), refresh: unreachable(), verdict: 'kept' },
    {
      why: 'a session the back end no longer has, refresh refused',
      user: new AuthApiError('session gone', 403, 'session_not_found'),
      refresh: new AuthApiError('unknown', 400, 'refresh_token_not_found'),
      verdict: 'refused',
    },
  ])('$why: $verdict', async ({ user, refresh, verdict }) => {
    const auth = authClient();
    vi.spyOn(auth, 'getUser').mockResolvedValue({ data: { user: null }, error: user } as never);
    const refreshSession = vi.spyOn(auth, 'refreshSession').mockResolvedValue({ data: { session: null, user: null }, error: refresh ?? null } as never);
    expect(await checkSessionAfterFailedLoad()).toBe(verdict);
    expect(refreshSession).toHaveBeenCalledTimes(refresh === undefined ? 0 : 1);
  });
});
