// The client of the back end's tables and live feed signs nothing in itself: the live feed must be
// handed each token the sign-in service renews, or it drops once the token it started with runs out.
import type { AuthChangeEvent, Session } from '@supabase/auth-js';
import { describe, expect, it, vi } from 'vitest';
import { backendClient } from './backend-client';

const feed = vi.hoisted(() => ({
  setAuth: vi.fn(async (_token?: string) => {}),
  listener: null as ((event: AuthChangeEvent, session: Session | null) => void) | null,
}));

vi.mock('@supabase/supabase-js', () => ({ createClient: () => ({ realtime: { setAuth: feed.setAuth } }) }));
vi.mock('./auth-client', () => ({
  currentAccessToken: async () => null,
  authClient: () => ({
    onAuthStateChange: (listener: typeof feed.listener) => {
      feed.listener = listener;
    },
  }),
}));

const session = (token: string) => ({ access_token: token }) as Session;

describe("the live feed's token", () => {
  it('follows the sign-in service through sign-in, renewals and sign-out', () => {
    backendClient();
    const told: unknown[][] = [];
    feed.setAuth.mockImplementation(async (...args) => void told.push(args));
    const steps: [AuthChangeEvent, Session | null, unknown[][]][] = [
      ['INITIAL_SESSION', null, []],
      ['SIGNED_IN', session('first'), [['first']]],
      // The service repeats SIGNED_IN for a session it already has (a focus, another window).
      ['SIGNED_IN', session('first'), []],
      ['TOKEN_REFRESHED', session('second'), [['second']]],
      ['USER_UPDATED', session('second'), []],
      ['SIGNED_OUT', null, [[]]],
      ['SIGNED_IN', session('second'), [['second']]],
    ];
    for (const [event, given, expected] of steps) {
      told.length = 0;
      feed.listener?.(event, given);
      expect(told, event).toEqual(expected);
    }
  });
});
