// The storage the back end's client library keeps the session in: an in-memory map that, on the
// desktop, mirrors every value into the core's sealed secure settings. The page's own storage never
// holds the session.
import { bridge } from '../bridge/bridge';
import { bridgeErrorMessage } from '../bridge/errors';
import { isDesktop } from '../bridge/shell';
import { logAuthDiagnostic } from './auth-diagnostics';

/** The core's secure settings can stall; no call waits longer than this. */
export const SECURE_STORAGE_TIMEOUT_MS = 8_000;

type Operation = 'get' | 'set' | 'delete';

export interface SecureSettings {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<unknown>;
  remove(key: string): Promise<unknown>;
}

const coreSecureSettings: SecureSettings = {
  get: (key) => bridge.getSecureAuthSetting(key),
  set: (key, value) => bridge.setSecureAuthSetting(key, value),
  remove: (key) => bridge.deleteSecureAuthSetting(key),
};

function withTimeout<T>(call: Promise<T>, operation: Operation, key: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`secure auth storage timed out (${operation}:${key})`)),
      SECURE_STORAGE_TIMEOUT_MS,
    );
  });
  return Promise.race([call, timeout]).finally(() => clearTimeout(timer));
}

export interface SecureAuthStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
  /** From now until the process ends no key is deleted, so a late sign-out keeps the session. */
  blockDeletes(blocked: boolean): void;
}

export function createSecureAuthStorage(
  core: SecureSettings = coreSecureSettings,
  onDesktop: () => boolean = isDesktop,
): SecureAuthStorage {
  const memory = new Map<string, string>();
  let deletesBlocked = false;
  return {
    async getItem(key) {
      if (!onDesktop()) return memory.get(key) ?? null;
      try {
        const value = (await withTimeout(core.get(key), 'get', key)) ?? memory.get(key) ?? null;
        if (value !== null) memory.set(key, value);
        return value;
      } catch (error) {
        logAuthDiagnostic(`secure_auth_get_failed ${key}: ${bridgeErrorMessage(error)}`);
        return memory.get(key) ?? null;
      }
    },
    async setItem(key, value) {
      memory.set(key, value);
      if (!onDesktop()) return;
      try {
        await withTimeout(core.set(key, value), 'set', key);
      } catch (error) {
        logAuthDiagnostic(`secure_auth_set_failed ${key}: ${bridgeErrorMessage(error)}`);
        throw error;
      }
    },
    async removeItem(key) {
      if (deletesBlocked) {
        logAuthDiagnostic(`secure_auth_delete_blocked ${key}`);
        return;
      }
      memory.delete(key);
      if (!onDesktop()) return;
      try {
        await withTimeout(core.remove(key), 'delete', key);
      } catch (error) {
        logAuthDiagnostic(`secure_auth_delete_failed ${key}: ${bridgeErrorMessage(error)}`);
      }
    },
    blockDeletes(blocked) {
      deletesBlocked = blocked;
    },
  };
}

export const secureAuthStorage = createSecureAuthStorage();
