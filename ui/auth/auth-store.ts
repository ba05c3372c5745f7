// The signed-in session and the account as every screen reads them, kept in step with the back
// end's authentication events.
import type { AuthChangeEvent, Session } from '@supabase/supabase-js';
import { create } from 'zustand';
import { bridge } from '../base/bridge/bridge';
import { buildSettings } from '../base/bridge/build-settings';
import { openUrl } from '../base/bridge/plugins/opener';
import { isDesktop } from '../base/bridge/shell';
import { startDebugSessionIfEnabled } from '../base/diagnostics/debug-log';
import { serviceOs } from '../base/diagnostics/host';
import { startSessionAnalytics } from '../base/api/analytics';
import { serviceEvents } from '../base/api/service-events';
import { authApi } from './auth-api';
import { ApiError } from '../base/api/api-error';
import type { AccountState, HostSystem } from '../base/api/records';
import { checkTokenSkew } from './clock/clock-skew';
import { authClient, currentSession } from '../base/api/auth-client';
import { checkSessionAfterFailedLoad } from './session-check';
import { forgetStoredSession, restoreStoredSession } from './session-storage';

export interface MeError {
  code: string;
  status: number;
  message: string;
  isOffline: boolean;
}

export interface AuthState {
  session: Session | null;
  me: AccountState | null;
  loading: boolean;
  offline: boolean;
  meError: MeError | null;
  meRefreshing: boolean;
  initialise: () => Promise<void>;
  refreshMe: () => Promise<void>;
  signOut: (scope?: 'local' | 'global') => Promise<void>;
  setSession: (session: Session | null) => void;
}

const ME_ATTEMPT_DELAYS_MS = [0, 350, 900, 1_800];
const SESSION_SETTLE_MS = 250;

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const nextTurn = (work: () => void) => setTimeout(work, 0);

export function meErrorOf(error: unknown): MeError {
  if (error instanceof ApiError) {
    return { code: error.code, status: error.status, message: (error.detail ?? error.message).slice(0, 200), isOffline: error.isOffline };
  }
  const text = error instanceof Error ? error.message : String(error);
  return { code: 'unknown', status: 0, message: text.slice(0, 200), isOffline: /fetch|network|timeout|offline/i.test(text) };
}

/** Whether `me` may succeed when tried again: the profile may not be visible yet, or the network was away. */
function worthRetrying(error: unknown): boolean {
  if (!(error instanceof ApiError)) return true;
  return (
    error.retryable ||
    error.isOffline ||
    error.code === 'profile_pending' ||
    error.code === 'unauthorized' ||
    [401, 404, 429].includes(error.status) ||
    error.status >= 500
  );
}

async function loadAccount(): Promise<AccountState> {
  let lastError: unknown;
  for (const [attempt, delay] of ME_ATTEMPT_DELAYS_MS.entries()) {
    await wait(delay);
    try {
      return await authApi.me();
    } catch (error) {
      lastError = error;
      if (!worthRetrying(error) || attempt === ME_ATTEMPT_DELAYS_MS.length - 1) break;
      const { code, status } = meErrorOf(error);
      console.warn('refresh_me_retry', { attempt: attempt + 1, code, status });
    }
  }
  throw lastError;
}

let clearInterfaceMeetingCaches: () => void = () => {};

/** The page's caches of meetings register how they are emptied on sign-out and account change. */
export function setMeetingCacheClearer(clear: () => void): void {
  clearInterfaceMeetingCaches = clear;
}

function clearMeetingCaches(): void {
  clearInterfaceMeetingCaches();
  if (isDesktop()) bridge.clearMeetingCache().catch(() => {});
}

function handOverDebugConsole(session: Session | null): void {
  const email = session?.user.email;
  if (email) startDebugSessionIfEnabled(email).catch(() => {});
}

let currentUserId: string | null = null;
let subscribed = false;

export const authStore = create<AuthState>()((set, get) => {
  function onAuthEvent(event: AuthChangeEvent, session: Session | null): void {
    if (event === 'TOKEN_REFRESHED' && session?.access_token) {
      const token = session.access_token;
      nextTurn(() => checkTokenSkew(token));
    }
    const effective = session ?? (event === 'SIGNED_OUT' ? null : undefined);
    if (effective === undefined) return;
    const userId = effective?.user.id ?? null;
    if (userId !== currentUserId) {
      if (currentUserId !== null || userId === null) clearMeetingCaches();
      currentUserId = userId;
    }
    set({ session: effective });
    if (!effective) {
      set({ me: null, meError: null, offline: false });
      return;
    }
    handOverDebugConsole(effective);
    if (event === 'SIGNED_IN' || event === 'USER_UPDATED') nextTurn(() => void get().refreshMe());
  }

  async function findSession(): Promise<Session | null> {
    const first = (await currentSession()) ?? (await restoreStoredSession());
    if (first) return first;
    await wait(SESSION_SETTLE_MS);
    return (await currentSession()) ?? (await restoreStoredSession());
  }

  /** Loads the account; a session that the back end refuses is renewed at most once (`mayRenew`). */
  async function loadMe(mayRenew: boolean): Promise<void> {
    if (get().meRefreshing) return;
    // A load that outlives its session (a sign-out, a switch of account) belongs to nobody now.
    const userId = get().session?.user.id ?? null;
    const stillCurrent = () => (get().session?.user.id ?? null) === userId;
    set({ meRefreshing: true });
    let renewed = false;
    try {
      let account = await loadAccount();
      if (account.profile.onboarding_completed_at === null) {
        try {
          await authApi.updateProfile({ onboarding_completed: true });
          account = await authApi.me();
        } catch (error) {
          console.error('auto_complete_onboarding_failed', error);
        }
      }
      const thisSystem: HostSystem = serviceOs();
      if (account.profile.host_os !== thisSystem) {
        const profile = account.profile;
        void authApi.syncHostOs(thisSystem, profile.host_os ?? null).then((changed) => {
          if (changed) profile.host_os = thisSystem;
        });
      }
      if (stillCurrent()) {
        set({ me: account, offline: false, meError: null });
        if (account.profile.analytics_enabled) startSessionAnalytics({ userId: account.profile.id });
      }
    } catch (error) {
      const meError = meErrorOf(error);
      console.error('refresh_me_failed', meError);
      void reportMeFailure(meError);
      // A session that the back end refuses is no missing connection: renewed, it is loaded again;
      // refused for good, it ends here and the sign-in screen follows.
      const verdict = stillCurrent() && mayRenew ? await checkSessionAfterFailedLoad() : 'kept';
      renewed = verdict === 'renewed';
      if (verdict === 'refused') await get().signOut('local').catch(() => {});
      else if (verdict === 'kept' && stillCurrent()) set({ offline: meError.isOffline, meError });
    } finally {
      set({ meRefreshing: false });
    }
    if (renewed) await loadMe(false);
    // A load asked for the new user while this one ran was turned away: run it now.
    else if (!stillCurrent() && get().session) await get().refreshMe();
  }

  return {
    session: null,
    me: null,
    loading: true,
    offline: false,
    meError: null,
    meRefreshing: false,

    initialise: async () => {
      try {
        const session = await findSession();
        set({ session });
        handOverDebugConsole(session);
        currentUserId = session?.user.id ?? null;
        if (!subscribed) {
          subscribed = true;
          authClient().onAuthStateChange(onAuthEvent);
        }
        if (session) await get().refreshMe();
      } catch (error) {
        console.error('session_init_failed', error);
        const session = await restoreStoredSession();
        if (session) {
          set({ session });
          handOverDebugConsole(session);
          await get().refreshMe();
        } else {
          set({ session: null, me: null, meError: null });
        }
      } finally {
        set({ loading: false });
      }
    },

    refreshMe: () => loadMe(true),

    signOut: async (scope = 'local') => {
      clearMeetingCaches();
      const { error } = await authClient().signOut({ scope });
      // The client keeps its session when the back end could not be told; this computer forgets it
      // all the same, and the caller learns that the back end was not told.
      if (error) await forgetStoredSession();
      set({ session: null, me: null, meError: null, offline: false });
      if (error) throw error;
    },

    setSession: (session) => set({ session }),
  };
});

async function reportMeFailure(meError: MeError): Promise<void> {
  const appVersion = isDesktop() ? await bridge.appVersion().catch(() => undefined) : undefined;
  await serviceEvents.reportClientError({
    event: 'desktop_me_failed',
    code: meError.code,
    status: meError.status,
    message: meError.message,
    ...(appVersion ? { app_version: appVersion } : {}),
    platform: serviceOs(),
  });
}

/** The product website without a trailing "/". */
export const websiteBase = () => buildSettings.WEBSITE_BASE_URL.replace(/\/$/, '');

let signInStartedHere = false;

// A sign-in begun here is over once its session is gone: after that, a link that nobody here asked
// for is asked about again.
authStore.subscribe((state, previous) => {
  if (previous.session !== null && state.session === null) signInStartedHere = false;
});

/** Whether this run began a sign-in (Google, or the website's pages), so that a sign-in link was asked for. */
export const signInWasStarted = () => signInStartedHere;

/** Opens an address in the system browser on the desktop, or in this page elsewhere. */
export async function openExternal(url: string): Promise<void> {
  if (isDesktop()) await openUrl(url);
  else window.location.assign(url);
}

/** Marks a sign-in as begun here and opens one of the website's sign-in pages. */
export async function openWebsiteSignIn(url: string): Promise<void> {
  signInStartedHere = true;
  await openExternal(url);
}

export async function signInWithGoogle(): Promise<void> {
  const { data, error } = await authClient().signInWithOAuth({
    provider: 'google',
    options: { redirectTo: `${websiteBase()}/open-app/`, skipBrowserRedirect: true, queryParams: { prompt: 'select_account' } },
  });
  if (error) throw error;
  if (!data.url) throw new Error('oauth_missing_url');
  signInStartedHere = true;
  await openExternal(data.url);
}
