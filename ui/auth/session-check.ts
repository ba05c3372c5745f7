// Telling a session that the back end refuses from a back end out of reach. The account load reads
// a table, and a table read reports a refused token like a network failure, so after a failed load
// the session itself is put to the back end's authentication.
import { type AuthError, isAuthRetryableFetchError } from '@supabase/auth-js';
import { logAuthDiagnostic } from '../base/api/auth-diagnostics';
import { authClient } from '../base/api/auth-client';

/** `kept`: the session stands, or nobody could say; `renewed`: refreshed into new tokens; `refused`: it is over. */
export type SessionVerdict = 'kept' | 'renewed' | 'refused';

const refusal = (error: AuthError | null): error is AuthError =>
  error !== null && !isAuthRetryableFetchError(error) && (error.status === 401 || error.status === 403);

/**
 * Asks the back end whether it still takes the current session; a refused session is refreshed
 * once. A refused refresh ends it, though the client library keeps a session until its access
 * token runs out: the caller signs out.
 */
export async function checkSessionAfterFailedLoad(): Promise<SessionVerdict> {
  const auth = authClient();
  const { error } = await auth.getUser();
  if (!refusal(error)) return 'kept';
  logAuthDiagnostic(`session_refused status=${error.status} code=${error.code ?? 'none'}`);
  const renewal = await auth.refreshSession();
  if (!renewal.error) return 'renewed';
  if (isAuthRetryableFetchError(renewal.error)) return 'kept';
  logAuthDiagnostic(`session_refresh_refused code=${renewal.error.code ?? 'none'}`);
  return 'refused';
}
