import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSecureAuthStorage, SECURE_STORAGE_TIMEOUT_MS, type SecureSettings } from './secure-auth-storage';

vi.mock('./auth-diagnostics', () => ({ logAuthDiagnostic: vi.fn() }));

function fakeCore(): SecureSettings & { rows: Map<string, string> } {
  const rows = new Map<string, string>();
  return {
    rows,
    get: async (key) => rows.get(key) ?? null,
    set: async (key, value) => rows.set(key, value),
    remove: async (key) => rows.delete(key),
  };
}

const never = () => new Promise<never>(() => {});

describe('secureAuthStorage', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('mirrors every value into the core and reads the core first', async () => {
    const core = fakeCore();
    const storage = createSecureAuthStorage(core, () => true);
    await storage.setItem('sb-x-auth-token', '{"a":1}');
    expect(core.rows.get('sb-x-auth-token')).toBe('{"a":1}');
    core.rows.set('sb-x-auth-token', '{"a":2}');
    expect(await storage.getItem('sb-x-auth-token')).toBe('{"a":2}');
  });

  it('falls back to the value in memory when the core answers nothing or stalls', async () => {
    const core = fakeCore();
    const storage = createSecureAuthStorage(core, () => true);
    await storage.setItem('k', 'v');
    core.rows.clear();
    expect(await storage.getItem('k')).toBe('v');
    core.get = never;
    const read = storage.getItem('k');
    await vi.advanceTimersByTimeAsync(SECURE_STORAGE_TIMEOUT_MS);
    expect(await read).toBe('v');
  });

  it('reports a stalled write to the client library', async () => {
    const core = fakeCore();
    core.set = never;
    const storage = createSecureAuthStorage(core, () => true);
    const write = storage.setItem('k', 'v');
    const failed = expect(write).rejects.toThrow('secure auth storage timed out (set:k)');
    await vi.advanceTimersByTimeAsync(SECURE_STORAGE_TIMEOUT_MS);
    await failed;
  });

  it('keeps the session once deletes are blocked before quitting', async () => {
    const core = fakeCore();
    const storage = createSecureAuthStorage(core, () => true);
    await storage.setItem('k', 'v');
    storage.blockDeletes(true);
    await storage.removeItem('k');
    expect(core.rows.get('k')).toBe('v');
    expect(await storage.getItem('k')).toBe('v');
  });

  it('in a plain browser keeps values in memory only', async () => {
    const core = fakeCore();
    const storage = createSecureAuthStorage(core, () => false);
    await storage.setItem('k', 'v');
    expect(core.rows.size).toBe(0);
    expect(await storage.getItem('k')).toBe('v');
    await storage.removeItem('k');
    expect(await storage.getItem('k')).toBeNull();
  });
});
