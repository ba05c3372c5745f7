// Whether this computer's clock is far from the service's: a clock more than five minutes off keeps
// the session from refreshing, so the user is told and shown how to set it.
import { create } from 'zustand';
import { bridge } from '../../base/bridge/bridge';
import { buildSettings } from '../../base/bridge/build-settings';
import { bridgeErrorMessage } from '../../base/bridge/errors';
import { isDesktop } from '../../base/bridge/shell';
import { logDebug } from '../../base/diagnostics/debug-log';
import type { HostOs } from '../../base/diagnostics/host';
import { serviceEvents } from '../../base/api/service-events';
import { jwtPayload } from '../../base/api/jwt';

export const CLOCK_SKEW_THRESHOLD_MS = 5 * 60_000;

export type SkewSource = 'server_date' | 'token_iat';

export interface ClockSkewState {
  skewMs: number | null;
  open: boolean;
  checking: boolean;
  dismiss: () => void;
}

export const clockSkewStore = create<ClockSkewState>()((set) => ({
  skewMs: null,
  open: false,
  checking: false,
  dismiss: () => set({ open: false }),
}));

/** Sources already reported to the service in this run. */
const reportedSources = new Set<SkewSource>();

/** Records one measurement (local minus service time); answers whether it is a skew. */
export function applySkewMeasurement(skewMs: number, source: SkewSource): boolean {
  const { skewMs: known, open } = clockSkewStore.getState();
  if (Math.abs(skewMs) <= CLOCK_SKEW_THRESHOLD_MS) {
    if (known !== null) {
      logDebug('clock_skew_cleared', { skewMs, source });
      clockSkewStore.setState({ skewMs: null, open: false });
    }
    return false;
  }
  // A skew already known keeps the dialog as the user left it.
  clockSkewStore.setState({ skewMs, open: known !== null ? open : true });
  if (known === null) {
    const minutes = Math.round(skewMs / 60_000);
    logDebug('clock_skew_detected', { minutes, source });
    if (!reportedSources.has(source)) {
      reportedSources.add(source);
      void serviceEvents.reportClientError({ event: 'clock_skew', code: source, status: 0, message: `${minutes} min` });
    }
  }
  return true;
}

function headerValue(headers: Record<string, string>, name: string): string | undefined {
  const wanted = name.toLowerCase();
  return Object.entries(headers).find(([key]) => key.toLowerCase() === wanted)?.[1];
}

/** Compares the local clock with the service's Date header; desktop only. Answers whether a skew is known. */
export async function checkClockSkew(now: () => number = Date.now): Promise<boolean> {
  if (!isDesktop()) return false;
  clockSkewStore.setState({ checking: true });
  try {
    const started = now();
    const reply = await bridge.httpRequest({ method: 'GET', url: new URL('/health', buildSettings.API_BASE_URL).href });
    const midpoint = started + (now() - started) / 2;
    const serviceTime = Date.parse(headerValue(reply.headers, 'date') ?? '');
    if (Number.isNaN(serviceTime)) return false;
    return applySkewMeasurement(midpoint - serviceTime, 'server_date');
  } catch (error) {
    logDebug('clock_skew_check_failed', bridgeErrorMessage(error));
    return clockSkewStore.getState().skewMs !== null;
  } finally {
    clockSkewStore.setState({ checking: false });
  }
}

/** Decodes the issue time of a freshly refreshed access token and compares it with the local clock. */
export function checkTokenSkew(accessToken: string, now: () => number = Date.now): void {
  const iat = jwtPayload(accessToken)?.iat;
  if (typeof iat === 'number') applySkewMeasurement(now() - iat * 1000, 'token_iat');
}

/** The system's date settings, where it has an address for them. */
export function dateSettingsUrl(os: HostOs): string | null {
  if (os === 'macos') return 'x-apple.systempreferences:com.apple.Date-Time-Settings.extension';
  if (os === 'windows') return 'ms-settings:dateandtime';
  return null;
}
