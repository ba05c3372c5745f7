// The auth store's account loads against a stand-in `me` whose answers the test releases.
import type { Session } from '@supabase/supabase-js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { authApi } from './auth-api';
import type { AccountState } from '../base/api/records';
import { authStore } from './auth-store';

const sessionOf = (userId: string) => ({ user: { id: userId, email: `${userId}@example.test` }, access_token: 'token' }) as unknown as Session;
const accountOf = (userId: string) =>
  ({ profile: { id: userId, onboarding_completed_at: '2026-12-01T00:00:00Z', analytics_enabled: false, host_os: 'other' }, legal: {}, is_operator: false }) as unknown as AccountState;

let answers: ((account: AccountState) => void)[] = [];

beforeEach(() => {
  answers = [];
  vi.spyOn(authApi, 'me').mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
  vi.spyOn(authApi, 'syncHostOs').mockResolvedValue(false);
  authStore.setState({ session: sessionOf('user-a'), me: null, meError: null, meRefreshing: false });
});

afterEach(() => {
  authStore.setState({ session: null, me: null, meError: null, meRefreshing: false });
  vi.restoreAllMocks();
});

describe('refreshMe', () => {
  it.each([
    { change: 'another account signs in', next: sessionOf('user-b'), shown: 'user-b' },
    { change: 'the user signs out', next: null, shown: null },
  ])("drops an account load that outlives the session it began for: $change", async ({ next, shown }) => {
    const load = authStore.getState().refreshMe();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    authStore.setState({ session: next, me: null });
    // As the store's sign-in event would: a load is running, so this asks for nothing.
    await authStore.getState().refreshMe();
    answers[0]!(accountOf('user-a'));
    if (next) {
      await vi.waitFor(() => expect(answers).toHaveLength(2));
      answers[1]!(accountOf('user-b'));
    }
    await load;
    expect(authStore.getState().me?.profile.id ?? null).toBe(shown);
    expect(authStore.getState().meRefreshing).toBe(false);
  });
});
