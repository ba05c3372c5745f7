// The back end's client for its tables, server functions and live feed, one per page. It signs
// nothing in itself: its requests and its live feed carry the session of the sign-in service
// (auth-client.ts), and the anonymous key when nobody is signed in.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { buildSettings } from '../bridge/build-settings';
import { authClient, currentAccessToken } from './auth-client';

let client: SupabaseClient | null = null;

/** Created on first use, so that everything the page loads before shares the one client. */
export function backendClient(): SupabaseClient {
  client ??= createBackendClient();
  return client;
}

function createBackendClient(): SupabaseClient {
  const created = createClient(buildSettings.SUPABASE_URL, buildSettings.SUPABASE_ANON_KEY, { accessToken: currentAccessToken });
  // The live feed keeps the token it was given; a client that signs in itself hands it each new
  // token, and forgets it at a sign-out, the same way.
  let token: string | undefined;
  authClient().onAuthStateChange((event, session) => {
    if ((event === 'TOKEN_REFRESHED' || event === 'SIGNED_IN') && session?.access_token !== token) {
      token = session?.access_token;
      void created.realtime.setAuth(token);
    } else if (event === 'SIGNED_OUT') {
      token = undefined;
      void created.realtime.setAuth();
    }
  });
  return created;
}
