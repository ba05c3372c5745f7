// The sign-in's calls against the local double of the service.
import { describe, expect, it } from 'vitest';
import { authClient, currentSession } from '../base/api/auth-client';
import { ALICE, useSignedInDouble } from '../base/testing/signed-in-double';
import { authApi } from './auth-api';

useSignedInDouble();

describe('sign-in and session', () => {
  it('signs in with PKCE and refreshes the session', async () => {
    const signedIn = await currentSession();
    expect(signedIn?.user.email).toBe(ALICE);
    const refreshed = await authClient().refreshSession();
    expect(refreshed.error).toBeNull();
    expect(refreshed.data.session?.refresh_token).not.toBe(signedIn?.refresh_token);
    expect((await authApi.me()).profile).toMatchObject({ email: ALICE, display_name: 'אליס' });
  });
});
