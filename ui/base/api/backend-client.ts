// The hosted back end's client object, one per page: PKCE sign-in, sessions kept in the secure
// storage and refreshed automatically, never read from the page's own address.
import { createClient, type Session, type SupabaseClient } from '@supabase/supabase-js';
import { buildSettings } from '../bridge/build-settings';
import { secureAuthStorage } from './secure-auth-storage';

let client: SupabaseClient | null = null;

/** The key under which the client library keeps the session: "sb-" + the back end's first host label. */
export function sessionStorageKey(backendUrl: string = buildSettings.SUPABASE_URL): string {
  const label = new URL(backendUrl).hostname.split('.')[0] || 'local';
  return `sb-${label}-auth-token`;
}

/** Created on first use, so that everything the page loads before shares the one client. */
export function backendClient(): SupabaseClient {
  client ??= createClient(buildSettings.SUPABASE_URL, buildSettings.SUPABASE_ANON_KEY, {
    auth: {
      flowType: 'pkce',
      storage: secureAuthStorage,
      storageKey: sessionStorageKey(),
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: false,
    },
  });
  return client;
}

/** The client's current session, or null. */
export async function currentSession(): Promise<Session | null> {
  const { data } = await backendClient().auth.getSession();
  return data.session;
}

/** The current session's access token, or null; the bearer of every service request. */
export async function currentAccessToken(): Promise<string | null> {
  return (await currentSession())?.access_token ?? null;
}
