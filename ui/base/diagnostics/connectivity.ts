// Whether the service is reachable, filtered by a network filter, or whether the computer is
// offline; the store keeps the answer for the signed-in layout's banners.
import { create } from 'zustand';
import { bridge } from '../bridge/bridge';
import { buildSettings } from '../bridge/build-settings';
import { DEFAULT_WEBSITE_BASE_URL } from '../bridge/default-website';
import { bridgeErrorMessage } from '../bridge/errors';
import { isDesktop } from '../bridge/shell';
import { logDebug } from './debug-log';

export type HealthVerdict = 'ok' | 'server_error' | 'filtered' | 'unreachable';
export type ConnectivityState = 'unknown' | 'ok' | 'blocked' | 'offline';

const CHECK_INTERVAL_MS = 30_000;
const SECOND_PROBE_DELAY_MS = 3_000;
const FILTER_SIGNS = /tls|certificate|cert|ssl|unknownissuer|invalid peer/i;

export function judgeHealthReply(status: number, body: string): HealthVerdict {
  if (status === 418) return 'filtered';
  if (status >= 500) return 'server_error';
  if (status === 200) {
    try {
      if ((JSON.parse(body) as { status?: unknown } | null)?.status === 'ok') return 'ok';
    } catch {
      // Not the service's answer: something else replied in its place.
    }
  }
  return 'filtered';
}

export function judgeProbeFailure(detail: string): HealthVerdict {
  return FILTER_SIGNS.test(detail) ? 'filtered' : 'unreachable';
}

export async function probeServiceHealth(): Promise<HealthVerdict> {
  const url = new URL('/health', buildSettings.API_BASE_URL).href;
  try {
    if (isDesktop()) {
      const reply = await bridge.httpRequest({ method: 'GET', url });
      return judgeHealthReply(reply.status, reply.body);
    }
    const response = await fetch(url);
    return judgeHealthReply(response.status, await response.text());
  } catch (error) {
    const detail = bridgeErrorMessage(error);
    logDebug('server_access_probe_failed', { detail });
    return judgeProbeFailure(detail);
  }
}

export async function probeBackendHealth(): Promise<boolean> {
  try {
    const response = await fetch(new URL('/auth/v1/health', buildSettings.SUPABASE_URL).href, {
      headers: { apikey: buildSettings.SUPABASE_ANON_KEY },
    });
    return response.ok;
  } catch {
    return false;
  }
}

export interface Probes {
  service: () => Promise<HealthVerdict>;
  backend: () => Promise<boolean>;
  wait: (ms: number) => Promise<void>;
}

const realProbes: Probes = {
  service: probeServiceHealth,
  backend: probeBackendHealth,
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

const reachable = (verdict: HealthVerdict) => verdict === 'ok' || verdict === 'server_error';

export async function checkConnectivity(probes: Probes = realProbes): Promise<Exclude<ConnectivityState, 'unknown'>> {
  let verdict = await probes.service();
  if (reachable(verdict)) return 'ok';
  if (verdict === 'unreachable') {
    await probes.wait(SECOND_PROBE_DELAY_MS);
    verdict = await probes.service();
    if (reachable(verdict)) return 'ok';
  }
  return (await probes.backend()) ? 'blocked' : 'offline';
}

export interface ConnectivityStore {
  state: ConnectivityState;
  checking: boolean;
  lastCheckedAt: number;
  check: (force?: boolean) => Promise<void>;
}

export function createConnectivityStore(probes: Probes = realProbes) {
  let inFlight: Promise<void> | null = null;
  return create<ConnectivityStore>()((set, get) => ({
    state: 'unknown',
    checking: false,
    lastCheckedAt: 0,
    check: (force = false) => {
      if (inFlight) return inFlight;
      const { lastCheckedAt } = get();
      if (!force && lastCheckedAt !== 0 && Date.now() - lastCheckedAt < CHECK_INTERVAL_MS) return Promise.resolve();
      set({ checking: true });
      inFlight = (async () => {
        try {
          const state = await checkConnectivity(probes);
          if (state !== get().state) logDebug('server_access', { state });
          set({ state, lastCheckedAt: Date.now() });
        } finally {
          set({ checking: false });
          inFlight = null;
        }
      })();
      return inFlight;
    },
  }));
}

export const connectivityStore = createConnectivityStore();

/** A check that is not forced; the service client asks for one after every failed request. */
export function requestConnectivityCheck(): void {
  void connectivityStore.getState().check();
}

/** The text the blocked-connection banner copies for the filter's administrator. */
export function blockedAccessRequestText(): string {
  const hostOf = (url: string) => new URL(url).hostname;
  const website = hostOf(DEFAULT_WEBSITE_BASE_URL);
  const hosts = [...new Set([hostOf(buildSettings.API_BASE_URL), hostOf(buildSettings.SUPABASE_URL), website])];
  return [
    `בקשה לאישור התוכנה מרוולו (תיעוד וסיכום פגישות במחשב, ${website}).`,
    'התוכנה צריכה גישה לכתובות האלה:',
    ...hosts,
  ].join('\n');
}
