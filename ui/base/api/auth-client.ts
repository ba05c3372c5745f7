// The back end's sign-in service, one per page: PKCE sign-in, sessions kept in the secure storage
// and refreshed automatically, never read from the page's own address. A signed-out window needs
// nothing else of the back end before its sign-in page shows, so the rest of the back end's client
// (its tables, server functions and live feed, backend-client.ts) loads with the screens that use
// it and takes its token from here.
import { GoTrueClient, type Session } from '@supabase/auth-js';
import { buildSettings } from '../bridge/build-settings';
import { secureAuthStorage } from './secure-auth-storage';

let client: GoTrueClient | null = null;

/** The key under which the client library keeps the session: "sb-" + the back end's first host label. */
export function sessionStorageKey(backendUrl: string = buildSettings.SUPABASE_URL): string {
  const label = new URL(backendUrl).hostname.split('.')[0] || 'local';
  return `sb-${label}-auth-token`;
}

/** Created on first use, so that everything the page loads before shares the one client. */
export function authClient(): GoTrueClient {
  client ??= createAuthClient();
  return client;
}

function createAuthClient(): GoTrueClient {
  const { SUPABASE_URL: url, SUPABASE_ANON_KEY: key } = buildSettings;
  return new GoTrueClient({
    // Where the back end's full client finds the service: "auth/v1" below the back end's address.
    url: new URL('auth/v1', url.endsWith('/') ? url : `${url}/`).href,
    headers: { Authorization: `Bearer ${key}`, apikey: key },
    flowType: 'pkce',
    storage: secureAuthStorage,
    storageKey: sessionStorageKey(),
    persistSession: true,
    autoRefreshToken: true,
    detectSessionInUrl: false,
  });
}

/** The client's current session, or null. */
export async function currentSession(): Promise<Session | null> {
  const { data } = await authClient().getSession();
  return data.session;
}

/** The current session's access token, or null; the bearer of every service request. */
export async function currentAccessToken(): Promise<string | null> {
  return (await currentSession())?.access_token ?? null;
}
