import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createServerDataCache } from './server-data-cache';

class ApiError extends Error {
  constructor(readonly retryable: boolean) {
    super('service failure');
    this.name = 'ApiError';
  }
}

describe('the server data cache', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function attempts(failure: unknown): Promise<number[]> {
    const cache = createServerDataCache();
    const started: number[] = [];
    const start = Date.now();
    const query = cache.fetchQuery({
      queryKey: ['meetings'],
      queryFn: async () => {
        started.push(Date.now() - start);
        throw failure;
      },
    });
    query.catch(() => {});
    await vi.advanceTimersByTimeAsync(10_000);
    await expect(query).rejects.toBe(failure);
    return started;
  }

  it.each([
    ['a final service failure', new ApiError(false), [0]],
    ['a retryable service failure', new ApiError(true), [0, 1000, 3000]],
    ['a transport failure', new TypeError('Load failed'), [0, 1000, 3000]],
    ['a command failure', { code: 'internal', hint: null }, [0, 1000, 3000]],
  ])('runs a query failing with %s at %o ms', async (_, failure, times) => {
    expect(await attempts(failure)).toEqual(times);
  });

  it('keeps data fresh for 30 s, ignores focus and never retries mutations', () => {
    const defaults = createServerDataCache().getDefaultOptions();
    expect(defaults.queries?.staleTime).toBe(30_000);
    expect(defaults.queries?.refetchOnWindowFocus).toBe(false);
    expect(defaults.mutations?.retry).toBe(false);
  });
});
