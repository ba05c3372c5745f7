// The anonymous install funnel: the first open of an install, one open per local day, and failed
// sign-ins. A step counts as sent only once the service accepted it; the hourly tick tries again.
import { isDesktop } from '../base/bridge/shell';
import { serviceOs } from '../base/diagnostics/host';
import { request } from '../base/api/request';
import { sessionStorageKey } from '../base/api/auth-client';
import { isUuid } from '../base/links/deep-link';
import { appVersion, installChannel } from './app-facts';
import { storedAttribution } from './attribution';
import { readStored, writeStored } from './page-storage';

export const FUNNEL_KEYS = {
  installId: 'mervalo.funnel.install_id',
  upgrade: 'mervalo.funnel.upgrade',
  firstOpenSent: 'mervalo.funnel.first_open_sent',
  appOpenDay: 'mervalo.funnel.app_open_day',
} as const;

const TICK_INTERVAL_MS = 3_600_000;

export type FunnelStep = 'app_first_open' | 'app_open' | 'app_signin';

export interface InstallFields {
  install_id: string;
  app_version?: string;
  os: string;
  aid?: string;
}

const pad = (value: number) => String(value).padStart(2, '0');

/** The local calendar day of `now`, as the daily step remembers it. */
export function localDay(now: Date): string {
  return `${String(now.getFullYear()).padStart(4, '0')}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

let installIdOfPage: string | null = null;

/**
 * The install's id, made on the first open. An install that already held a session when it got its
 * id is an older copy that predates the funnel: its first open is marked as an upgrade.
 */
export function installId(): string {
  if (installIdOfPage) return installIdOfPage;
  const stored = readStored(FUNNEL_KEYS.installId);
  if (isUuid(stored)) return (installIdOfPage = stored.toLowerCase());
  if (readStored(sessionStorageKey()) !== null) writeStored(FUNNEL_KEYS.upgrade, '1');
  installIdOfPage = crypto.randomUUID().toLowerCase();
  writeStored(FUNNEL_KEYS.installId, installIdOfPage);
  return installIdOfPage;
}

/** The fields every funnel step and the sign-in event carry; unknown ones are left out. */
export async function installFields(): Promise<InstallFields> {
  const version = await appVersion();
  const aid = storedAttribution();
  return { install_id: installId(), ...(version ? { app_version: version } : {}), os: serviceOs(), ...(aid ? { aid } : {}) };
}

export interface FunnelExtras {
  props?: Record<string, unknown>;
  ok?: boolean;
  code?: string;
}

/** Sends one step; throws when the service did not take it. */
export async function sendFunnelStep(step: FunnelStep, extras: FunnelExtras = {}): Promise<void> {
  await request('/v1/public/funnel-events', { method: 'POST', anonymous: true, body: { step, ...(await installFields()), ...extras } });
}

/** Sends a step and remembers it when accepted; a failure leaves it for the next tick. */
async function sendOnce(step: FunnelStep, extras: FunnelExtras, remember: () => void): Promise<void> {
  try {
    await sendFunnelStep(step, extras);
    remember();
  } catch {
    // Not recorded, so the next tick sends it again.
  }
}

async function tick(now: () => Date): Promise<void> {
  // The install id comes first: making it is what tells an upgrade from a fresh install.
  installId();
  if (readStored(FUNNEL_KEYS.firstOpenSent) !== '1') {
    const channel = await installChannel();
    const upgrade = readStored(FUNNEL_KEYS.upgrade) === '1';
    const props = { ...(channel ? { channel } : {}), ...(upgrade ? { reason: 'upgrade' } : {}) };
    await sendOnce('app_first_open', { props }, () => writeStored(FUNNEL_KEYS.firstOpenSent, '1'));
  }
  const today = localDay(now());
  if (readStored(FUNNEL_KEYS.appOpenDay) !== today) {
    await sendOnce('app_open', {}, () => writeStored(FUNNEL_KEYS.appOpenDay, today));
  }
}

let running: Promise<void> | null = null;

/** One tick at a time: a tick asked for while one runs shares it. */
export function funnelTick(now: () => Date = () => new Date()): Promise<void> {
  running ??= tick(now).finally(() => (running = null));
  return running;
}

/** Ticks now and then hourly until the returned function is called. */
export function startInstallFunnel(): () => void {
  if (!isDesktop()) return () => {};
  void funnelTick();
  const timer = setInterval(() => void funnelTick(), TICK_INTERVAL_MS);
  return () => clearInterval(timer);
}
