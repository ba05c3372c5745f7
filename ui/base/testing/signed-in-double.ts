// The page's service calls against the local double of the service: the real back-end client
// library for sign-in and tables, `request` (through the page's fetch) for the processing service.
// Each test starts from two users with a meeting each, Alice signed in by the application's own
// PKCE road.
import { randomUUID } from 'node:crypto';
import { createRequire } from 'node:module';
import type { Session } from '@supabase/supabase-js';
import { afterAll, beforeAll, beforeEach, expect } from 'vitest';
import { DoubleControl } from '../../../tools/service-double/src/control-client';
import { type RunningDouble, startServiceDouble } from '../../../tools/service-double/src/server';
import { authClient } from '../api/auth-client';
import type { FinalizeRequest } from '../api/records';
import { buildSettings } from '../bridge/build-settings';

export const ALICE = 'alice@example.test';
export const BOB = 'bob@example.test';

export interface SignedInDouble {
  control: DoubleControl;
  /** Google sign-in as the application completes it: the sign-in page ends in a deep link with a code. */
  signInWithPkce(email: string): Promise<Session | null>;
  /** Sends the processing service's calls of the enclosing tests to the double's hosted address. */
  onHostedRoad(): void;
}

/** Starts the double for the file's tests and signs Alice in before each; call at the file's top. */
export function useSignedInDouble(): SignedInDouble {
  let double: RunningDouble;
  const session: SignedInDouble = {
    control: undefined as unknown as DoubleControl,
    async signInWithPkce(email) {
      await session.control.authorizeAs(email);
      const { data, error } = await authClient().signInWithOAuth({
        provider: 'google',
        options: { redirectTo: 'https://mervalo.test/open-app/', skipBrowserRedirect: true, queryParams: { prompt: 'select_account' } },
      });
      if (error) throw error;
      const page = await fetch(data.url!, { redirect: 'manual' });
      const deepLink = new URL(page.headers.get('location') ?? '');
      expect(deepLink.protocol).toBe('mervalo:');
      const exchanged = await authClient().exchangeCodeForSession(deepLink.searchParams.get('code') ?? '');
      if (exchanged.error) throw exchanged.error;
      return exchanged.data.session;
    },
    onHostedRoad() {
      beforeEach(() => {
        Object.assign(buildSettings, { API_BASE_URL: double.hostedUrl });
        return () => Object.assign(buildSettings, { API_BASE_URL: double.url });
      });
    },
  };

  beforeAll(async () => {
    // Node 20 has no WebSocket of its own, which the client library wants at creation; the double's
    // own socket package stands in, as it does in the double's tests.
    const fromDouble = createRequire(new URL('../../../tools/service-double/package.json', import.meta.url));
    globalThis.WebSocket ??= fromDouble('ws').WebSocket;
    double = await startServiceDouble({ clock: 'manual', seed: 'none', hostedAddress: true });
    session.control = new DoubleControl(double.url);
    Object.assign(buildSettings, { API_BASE_URL: double.url, SUPABASE_URL: double.url, SUPABASE_ANON_KEY: double.anonKey });
  });

  afterAll(async () => {
    await authClient().stopAutoRefresh();
    await double?.close();
  });

  beforeEach(async () => {
    await session.control.reset({
      users: [
        { email: ALICE, display_name: 'אליס' },
        { email: BOB, display_name: 'בוב' },
      ],
      meetings: [
        { user: ALICE, title: 'הפגישה של אליס' },
        { user: BOB, title: 'הפגישה של בוב' },
      ],
    });
    await session.signInWithPkce(ALICE);
  });

  return session;
}

/** A finalisation under a fresh idempotency key. */
export const finalizeBody = (durationSeconds: number): FinalizeRequest => ({
  idempotency_key: `finalize:${randomUUID()}`,
  ended_at: new Date().toISOString(),
  duration_seconds: durationSeconds,
  expected_chunks: [],
});
