// The stored session: restoring it at start, reading whose it is, and keeping it through shutdown.
import type { Session } from '@supabase/supabase-js';
import { bridgeErrorMessage } from '../base/bridge/errors';
import { isDesktop } from '../base/bridge/shell';
import { logAuthDiagnostic } from '../base/api/auth-diagnostics';
import { authClient, sessionStorageKey } from '../base/api/auth-client';
import { jwtPayload } from '../base/api/jwt';
import { secureAuthStorage } from '../base/api/secure-auth-storage';

interface StoredSession {
  access_token?: unknown;
  refresh_token?: unknown;
  user?: { id?: unknown };
}

/** The session kept in the secure settings, set on the client; desktop only. */
export async function restoreStoredSession(): Promise<Session | null> {
  if (!isDesktop()) return null;
  try {
    const text = await secureAuthStorage.getItem(sessionStorageKey());
    if (!text) return null;
    let stored: StoredSession;
    try {
      stored = JSON.parse(text) as StoredSession;
    } catch {
      logAuthDiagnostic('recover_session_invalid_json');
      return null;
    }
    if (typeof stored.access_token !== 'string' || typeof stored.refresh_token !== 'string') return null;
    const { data, error } = await authClient().setSession({
      access_token: stored.access_token,
      refresh_token: stored.refresh_token,
    });
    if (error) {
      logAuthDiagnostic(`recover_session_setSession: ${error.message}`);
      return null;
    }
    return data.session;
  } catch (error) {
    logAuthDiagnostic(`recover_session_failed: ${bridgeErrorMessage(error)}`);
    return null;
  }
}

/** Removes the stored session without the back end's word, for a sign-out that it could not take. */
export async function forgetStoredSession(): Promise<void> {
  await secureAuthStorage.removeItem(sessionStorageKey());
}

/** Whose session is stored, without using it. */
export async function storedSessionUserId(): Promise<string | null> {
  try {
    const text = await secureAuthStorage.getItem(sessionStorageKey());
    if (!text) return null;
    const stored = JSON.parse(text) as StoredSession;
    if (typeof stored.user?.id === 'string') return stored.user.id;
    if (typeof stored.access_token === 'string') {
      const sub = jwtPayload(stored.access_token)?.sub;
      return typeof sub === 'string' ? sub : null;
    }
    return null;
  } catch {
    return null;
  }
}

/**
 * Storing the session afresh asks the back end about it, which may not answer; the exit waits no
 * longer than this, and the session the client stored last stays for the next start.
 */
const PERSIST_BEFORE_QUIT_LIMIT_MS = 5_000;

/** Stores the session afresh right before the application exits, and keeps it from being deleted after. */
export async function persistSessionBeforeQuit(): Promise<void> {
  secureAuthStorage.blockDeletes(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(() => {
      logAuthDiagnostic('persist_auth_before_quit_timed_out');
      resolve();
    }, PERSIST_BEFORE_QUIT_LIMIT_MS);
  });
  await Promise.race([storeSessionAfresh(), limit]);
  clearTimeout(timer);
  secureAuthStorage.blockDeletes(true);
}

async function storeSessionAfresh(): Promise<void> {
  const auth = authClient();
  try {
    await auth.stopAutoRefresh().catch(() => {});
    const { data } = await auth.getSession();
    const session = data.session;
    if (session?.access_token && session.refresh_token) {
      const { error } = await auth.setSession({ access_token: session.access_token, refresh_token: session.refresh_token });
      if (error) {
        logAuthDiagnostic(`persist_auth_before_quit_setSession: ${error.message}`);
        const { access_token, refresh_token, expires_at, expires_in, token_type, user } = session;
        await secureAuthStorage.setItem(
          sessionStorageKey(),
          JSON.stringify({ access_token, refresh_token, expires_at, expires_in, token_type, user }),
        );
      }
    }
  } catch (error) {
    logAuthDiagnostic(`persist_auth_before_quit_failed: ${bridgeErrorMessage(error)}`);
  }
}
