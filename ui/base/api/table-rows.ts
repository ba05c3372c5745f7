// Reading the hosted back end's tables, as every feature's table calls do. The back end shows a
// user only their own rows; several queries rely on that and add no user filter. A query that must
// answer one row asks for at most one and reports an absent row with its step's own code, so the
// library's own "no rows" code never reaches a page.
import { currentSession } from './auth-client';
import { mapTableError, unauthorized } from './api-error';
import { loadBackendClient } from './lazy-backend-client';

export type Row = Record<string, any>;

interface TableAnswer<T> {
  data: T | null;
  error: unknown;
  count?: number | null;
}

/** The code the back end answers an insert with when a unique key already holds the row. */
export const UNIQUE_VIOLATION = '23505';

/** A query on one of the back end's tables, typed as the client's own. */
export const table = async <Name extends string>(name: Name) => (await loadBackendClient()).from(name);

/** The signed-in user's id; "unauthorized" without a session. */
export async function requireUserId(): Promise<string> {
  const id = (await currentSession())?.user.id;
  if (!id) throw unauthorized();
  return id;
}

/** The rows of a query, or the failure as an `ApiError`. */
export function rowsOf<T>({ data, error }: TableAnswer<T[]>, defaultCode?: string): T[] {
  if (error) throw mapTableError(error, defaultCode);
  return data ?? [];
}

/** The one row a step needs; a failure or an absent row throws the step's code. */
export function oneRow<T>({ data, error }: TableAnswer<T>, defaultCode: string): T {
  if (error || data === null) throw mapTableError(error, defaultCode);
  return data;
}

/** The rows of a read whose failure counts as no rows. */
export const rowsOrNone = <T>({ data, error }: TableAnswer<T[]>): T[] => (error ? [] : (data ?? []));
