// Turning an incoming link into a session or a navigation, once per link, with the user's word
// before it changes who is signed in.
import type { Session } from '@supabase/supabase-js';
import { bridge } from '../../base/bridge/bridge';
import { quitBlocker } from '../../capture';
import { authApi, CURRENT_LEGAL_VERSIONS } from '../../auth';
import { logAuthDiagnostic } from '../../base/api/auth-diagnostics';
import { authStore, signInWasStarted } from '../../auth';
import { authClient, currentSession } from '../../base/api/auth-client';
import { restoreStoredSession, storedSessionUserId } from '../../auth';
import { captureAttribution, claimAttribution } from '../../reports';
import { postSigninReport, reportSignin, reportSigninFailure } from '../../reports';
import {
  deepLinkParams,
  describeDeepLink,
  duplicateKeyOf,
  isAttributionDestination,
  linkAccountOf,
  meetingIdOf,
  parseDeepLink,
  signInFlowOf,
} from '../../base/links/deep-link';
import { createDeepLinkDeduper, linkConsent, type LinkSource } from './link-consent';

export type DeepLinkResult = 'attribution' | 'open_meeting' | 'reset_password' | 'signed_in' | null;

const SESSION_LOOK_PAUSES_MS = [0, 150, 400, 900, 1_600];
const SETTLE_LIMIT_MS = 3_000;

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export const deepLinkDeduper = createDeepLinkDeduper();

/** Looks for a session that another road may be setting up: memory first, then the secure storage. */
export async function waitForSession(): Promise<Session | null> {
  for (const pause of SESSION_LOOK_PAUSES_MS) {
    await wait(pause);
    const inMemory = await currentSession();
    if (inMemory) {
      logAuthDiagnostic(`auth_session_resolved source=memory delay_ms=${pause}`);
      return inMemory;
    }
    const stored = await restoreStoredSession();
    if (stored) {
      logAuthDiagnostic(`auth_session_resolved source=secure_storage delay_ms=${pause}`);
      return stored;
    }
  }
  logAuthDiagnostic('auth_session_resolve_exhausted');
  return null;
}

const exchangesInFlight = new Map<string, Promise<Session | null>>();

/** Exchanges a sign-in code once, however often it arrives. */
export function exchangePkceCode(code: string): Promise<Session | null> {
  const running = exchangesInFlight.get(code);
  if (running) {
    logAuthDiagnostic('pkce_exchange_join_inflight');
    return running;
  }
  const exchange = (async () => {
    logAuthDiagnostic('pkce_exchange_start');
    const { data, error } = await authClient().exchangeCodeForSession(code);
    if (!error) {
      const session = data.session ?? (await currentSession());
      logAuthDiagnostic(`pkce_exchange_ok has_session=${session !== null}`);
      return session;
    }
    logAuthDiagnostic(`pkce_exchange_failed ${error.message}`);
    const recovered = await waitForSession();
    if (recovered) return recovered;
    throw error;
  })().finally(() => exchangesInFlight.delete(code));
  exchangesInFlight.set(code, exchange);
  return exchange;
}

/** Applies one link; throws when it cannot be read or its credential is refused. */
export async function handleDeepLink(text: string): Promise<{ result: DeepLinkResult; meetingId?: string }> {
  logAuthDiagnostic(`deep_link_received ${describeDeepLink(text)}`);
  const link = parseDeepLink(text);
  logAuthDiagnostic(`deep_link_parsed destination=${link.destination}`);
  const params = deepLinkParams(link);
  captureAttribution(params.aid);
  if (isAttributionDestination(link.destination)) return { result: 'attribution' };
  const meetingId = meetingIdOf(link.destination);
  if (meetingId) return { result: 'open_meeting', meetingId };

  const auth = authClient();
  let handled = false;
  if (params.code) {
    logAuthDiagnostic(`deep_link_path=pkce_code code_len=${params.code.length}`);
    handled = (await exchangePkceCode(params.code)) !== null;
  } else if (params.accessToken && params.refreshToken) {
    logAuthDiagnostic(`deep_link_path=access_token access_len=${params.accessToken.length} refresh_len=${params.refreshToken.length}`);
    const { error } = await auth.setSession({ access_token: params.accessToken, refresh_token: params.refreshToken });
    if (error) {
      logAuthDiagnostic(`deep_link_setSession_failed ${error.message}`);
      throw error;
    }
    logAuthDiagnostic('deep_link_setSession_ok');
    handled = true;
  } else if (params.tokenHash && params.type) {
    logAuthDiagnostic(`deep_link_path=otp type=${params.type}`);
    const { error } = await auth.verifyOtp({ token_hash: params.tokenHash, type: params.type as 'email' });
    if (error) throw error;
    handled = true;
  }
  const isReset = link.destination === 'auth/reset';
  if (!handled) {
    logAuthDiagnostic('deep_link_no_auth_payload');
    return { result: isReset ? 'reset_password' : null };
  }
  const result = isReset ? 'reset_password' : 'signed_in';
  logAuthDiagnostic(`deep_link_result=${result}`);
  return { result };
}

export interface ConsentQuestion {
  kind: 'switch_token' | 'switch_otp' | 'unrequested';
  email: string | null;
}

/** What the main frame lends the link handling. */
export interface LinkHost {
  navigate(path: string, options?: { replace?: boolean }): void;
  currentPath(): string;
  /** Asks the user; answers false when cancelled. */
  ask(question: ConsentQuestion): Promise<boolean>;
  refuseDuringRecording(): void;
}

const showMainWindow = () => bridge.showMainWindow().catch(() => {});

/** Resolves once the store knows whether someone is signed in, or after the limit. */
async function settledAuth(): Promise<boolean> {
  const settled = () => authStore.getState().session !== null || !authStore.getState().loading;
  const deadline = Date.now() + SETTLE_LIMIT_MS;
  while (!settled() && Date.now() < deadline) await wait(50);
  return settled();
}

async function afterSignedIn(text: string, host: LinkHost): Promise<void> {
  const session = (await currentSession()) ?? (await waitForSession());
  logAuthDiagnostic(`deep_link_signed_in has_session=${session !== null} path=${host.currentPath()}`);
  const store = authStore.getState();
  if (session) {
    store.setSession(session);
    void store.refreshMe();
  } else {
    await store.refreshMe();
  }
  await authApi.acceptLegal(CURRENT_LEGAL_VERSIONS).catch(() => {});
  void postSigninReport(session, text);
  host.navigate('/', { replace: true });
}

/** Whether the user lets a link that carries an account be applied. */
async function consentTo(text: string, key: string, source: LinkSource, host: LinkHost): Promise<boolean> {
  const account = linkAccountOf(text);
  if (account.kind === 'other') return true;
  const settled = await settledAuth();
  const currentUserId = authStore.getState().session?.user.id ?? (settled ? null : await storedSessionUserId());
  const consent = linkConsent({ account, currentUserId, signInStarted: signInWasStarted(), quitBlock: await quitBlocker() });
  if (consent === 'apply') return true;
  if (consent === 'refuse_recording') {
    logAuthDiagnostic(`deep_link_account_switch_refused_recording source=${source}`);
    deepLinkDeduper.decline(key);
    host.refuseDuringRecording();
    await showMainWindow();
    return false;
  }
  await showMainWindow();
  const email = account.kind === 'token' ? account.email : null;
  const kind = consent === 'ask_unrequested' ? 'unrequested' : account.kind === 'token' ? 'switch_token' : 'switch_otp';
  const accepted = await host.ask({ kind, email });
  logAuthDiagnostic(`deep_link_account_switch accepted=${accepted} source=${source}`);
  if (!accepted) deepLinkDeduper.decline(key);
  return accepted;
}

/** Handles the links of one delivery: the first of the application's scheme, once. */
export async function handleIncomingLinks(texts: readonly string[], source: LinkSource, host: LinkHost): Promise<void> {
  const isOurs = (text: string) => text.trim().toLowerCase().startsWith('mervalo:');
  const described = texts.map((text) => (isOurs(text) ? describeDeepLink(text) : 'non_mervalo'));
  logAuthDiagnostic(`deep_link_open source=${source} count=${texts.length} ${described.join('; ')}`);
  const text = texts.find(isOurs);
  if (!text) {
    logAuthDiagnostic(`deep_link_open_no_mervalo_url source=${source}`);
    return;
  }
  const { key, kind } = await duplicateKeyOf(text);
  if (!deepLinkDeduper.claim(key, kind, source, Date.now())) {
    logAuthDiagnostic(`deep_link_deduped source=${source} kind=${kind}`);
    return;
  }
  if (!(await consentTo(text, key, source, host))) return;

  try {
    logAuthDiagnostic(`deep_link_handle_start source=${source}`);
    const { result, meetingId } = await handleDeepLink(text);
    logAuthDiagnostic(`deep_link_handle_result=${result} source=${source}`);
    if (result === 'reset_password') host.navigate('/reset-password', { replace: true });
    else if (result === 'open_meeting') {
      await showMainWindow();
      host.navigate(`/meetings/${meetingId}`);
    } else if (result === 'attribution') {
      if (authStore.getState().session) void claimAttribution();
    } else if (result === 'signed_in') await afterSignedIn(text, host);
  } catch (error) {
    logAuthDiagnostic(`deep_link_failed source=${source} error=${messageOf(error)}`);
    deepLinkDeduper.release(key);
    const session = authStore.getState().session ?? (await waitForSession());
    if (session) {
      logAuthDiagnostic('deep_link_failed_recovered_session');
      void reportSignin({ flow: signInFlowOf(text), recovered: true });
      authStore.getState().setSession(session);
      void authStore.getState().refreshMe();
      host.navigate('/', { replace: true });
    } else {
      logAuthDiagnostic('deep_link_failed_navigate_signin');
      reportSigninFailure(signInFlowOf(text), error);
      host.navigate('/signin', { replace: true });
    }
  }
}
