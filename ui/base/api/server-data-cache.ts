// The page's one cache of server data, with the defaults every query starts from.
import { QueryClient } from '@tanstack/react-query';

const STALE_MS = 30_000;
const MAX_RETRIES = 2;
const MAX_RETRY_DELAY_MS = 30_000;

/** A service failure that says it is final (an `ApiError` whose `retryable` is false). */
function isFinalServiceFailure(error: unknown): boolean {
  return error instanceof Error && error.name === 'ApiError' && (error as { retryable?: unknown }).retryable === false;
}

export function shouldRetryQuery(failureCount: number, error: unknown): boolean {
  return !isFinalServiceFailure(error) && failureCount < MAX_RETRIES;
}

export function queryRetryDelay(failureCount: number): number {
  return Math.min(1000 * 2 ** failureCount, MAX_RETRY_DELAY_MS);
}

export function createServerDataCache(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: STALE_MS,
        refetchOnWindowFocus: false,
        retry: shouldRetryQuery,
        retryDelay: queryRetryDelay,
      },
      mutations: { retry: false },
    },
  });
}
