// The back end's client for its tables and server functions is a chunk of its own: a signed-out
// window loads it only when it first reads a table or calls a function, since the sign-in road
// needs none of it.
import type { SupabaseClient } from '@supabase/supabase-js';

/** The page's one client (backend-client.ts), its chunk loaded on the first call. */
export const loadBackendClient = (): Promise<SupabaseClient> => import('./backend-client').then((module) => module.backendClient());
