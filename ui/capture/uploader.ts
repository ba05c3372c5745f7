// The uploader drains the core's durable queues in the main window: it registers recorded sessions
// as meetings, sends discards the service has not yet accepted, uploads sealed chunks (read from
// the core, signed by the service, stored directly or through the relay, then confirmed) and
// finalises ended meetings. Every outcome goes back to the core, which owns all retry timing; the
// uploader keeps only its tick schedule and an online/offline view for the shell's banners. Each
// pass of a tick has a module of its own; this one schedules the ticks and keeps the view.
import { ApiError } from '../base/api/api-error';
import { currentSession } from '../base/api/auth-client';
import { reportClientErrorOnce } from '../reports';
import type { FrameUploader, UploaderStatus } from './uploader-port';
import { bridge } from '../base/bridge/bridge';
import { bridgeErrorCode, bridgeErrorMessage } from '../base/bridge/errors';
import { currentWindowLabel, isDesktop } from '../base/bridge/shell';
import { logDebug } from '../base/diagnostics/debug-log';
import { type ChunkPass, uploadBatch } from './chunk-upload';
import { AccountChanged, isOffline } from './upload-failures';
import { registrationPass } from './upload-registrations';
import { BATCH_LIMIT, serviceFor, type UploaderMeetingCache, type UploaderService } from './upload-tick';
import { tombstonePass } from './upload-tombstones';

export type { UploaderMeetingCache, UploaderService, UploaderStatus };

export const BUSY_INTERVAL_MS = 400;
export const IDLE_INTERVAL_MS = 5000;
export const OFFLINE_FAILURE_THRESHOLD = 3;

export function createUploader(service: UploaderService, meetingCache: UploaderMeetingCache): FrameUploader {
  let running = false;
  let tickInFlight = false;
  let rerun = false;
  // Whether the tick under way found work, which brings the next one sooner.
  let didWork = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let offlineStreak = 0;
  // The signed-in account whose queues the uploader drains, and the one the core last took.
  let account: string | null = null;
  let accountInCore: string | null | undefined;
  let status: UploaderStatus = { online: true, inFlight: 0, lastError: null, unsent: 0 };
  const listeners = new Set<(status: UploaderStatus) => void>();
  const reportedGone = new Set<string>();

  const runsHere = () => isDesktop() && currentWindowLabel() === 'main';

  function setStatus(change: Partial<UploaderStatus>): void {
    const next = { ...status, ...change };
    if ((Object.keys(change) as (keyof UploaderStatus)[]).every((key) => next[key] === status[key])) return;
    status = next;
    for (const listener of listeners) listener(status);
  }

  function markOnline(): void {
    offlineStreak = 0;
    if (!status.online || status.lastError !== null) setStatus({ online: true, lastError: null });
  }

  function cancelTimer(): void {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  }

  function schedule(delayMs: number): void {
    cancelTimer();
    timer = setTimeout(() => {
      timer = undefined;
      void tick();
    }, delayMs);
  }

  async function signedInAs(expected: string): Promise<boolean> {
    return account === expected && (await currentSession())?.user.id === expected;
  }

  async function bindInCore(userId: string | null): Promise<void> {
    await bridge.bindQueueAccount(userId);
    if (account === userId) accountInCore = userId;
  }

  async function chunkPass(pass: ChunkPass): Promise<void> {
    const uploads = await bridge.pendingUploads(BATCH_LIMIT);
    logDebug('upload_queue_pending', { count: uploads.length });
    if (uploads.length === 0) {
      setStatus({ inFlight: 0 });
      return;
    }
    didWork = true;
    setStatus({ inFlight: uploads.length });
    logDebug('upload_batch_begin', { count: uploads.length });
    const failure = await uploadBatch(pass, uploads);
    // A batch in which chunks failed keeps the last error on show until one goes through whole.
    setStatus({ inFlight: 0, lastError: failure ?? null });
    // A full batch that went through whole likely leaves a backlog: pausing between batches would
    // make a long meeting's upload wait on the clock rather than the network.
    if (uploads.length === BATCH_LIMIT && failure === null) rerun = true;
  }

  async function finalizationPass(pass: ChunkPass): Promise<void> {
    const finalizations = await bridge.pendingFinalizations(BATCH_LIMIT);
    logDebug('finalizations_pending', { count: finalizations.length });
    if (finalizations.length === 0) return;
    didWork = true;
    // The finalisation reaches the meetings' held refusals (and their whole entry): a module of its
    // own, loaded by the first pass that has a meeting to hand over, not with the window.
    const { finalizeMeeting } = await import('./upload-finalize');
    for (const row of finalizations) await finalizeMeeting(pass, row);
  }

  function tickFailed(error: unknown): void {
    if (error instanceof ApiError) {
      if (error.isOffline) {
        offlineStreak += 1;
        if (offlineStreak >= OFFLINE_FAILURE_THRESHOLD) setStatus({ online: false });
      } else if (error.status > 0 && error.code !== 'transport_failure') {
        offlineStreak = 0;
        setStatus({ online: true });
      }
    }
    const code = error instanceof ApiError ? error.code : 'internal';
    setStatus({ inFlight: 0, lastError: code });
    logDebug('uploader_tick_error', { code, offline: isOffline(error), offline_streak: offlineStreak });
    if (!(error instanceof ApiError)) reportClientErrorOnce('uploader_tick_failed', bridgeErrorCode(error), 0, bridgeErrorMessage(error));
  }

  async function refreshUnsent(): Promise<void> {
    try {
      setStatus({ unsent: await bridge.unsentRecordings() });
    } catch {
      // The banner keeps the last count until the next tick.
    }
  }

  async function tick(): Promise<void> {
    if (!running || tickInFlight) return;
    tickInFlight = true;
    rerun = false;
    const started = performance.now();
    logDebug('uploader_tick_begin');
    didWork = false;
    const tickAccount = account;
    try {
      // Signed out, nothing is sent: the queues wait for their accounts.
      if (tickAccount === null) throw new AccountChanged();
      if (accountInCore !== tickAccount) await bindInCore(tickAccount);
      const pass: ChunkPass = { service: serviceFor(service, () => signedInAs(tickAccount)), meetingCache, markOnline, reportedGone };
      if (await registrationPass(pass)) {
        didWork = true;
        rerun = true;
      }
      if (await tombstonePass(pass)) didWork = true;
      await chunkPass(pass);
      await finalizationPass(pass);
    } catch (error) {
      if (!(error instanceof AccountChanged)) {
        tickFailed(error);
      } else if (tickAccount !== null) {
        // The new account's work starts at once; this account's waits for it.
        logDebug('uploader_account_changed');
        setStatus({ inFlight: 0 });
        rerun = account !== null;
      }
    }
    await refreshUnsent();
    tickInFlight = false;
    logDebug('uploader_tick_end', { elapsed_ms: Math.round(performance.now() - started), didWork });
    if (!running) return;
    const delay = rerun ? 0 : didWork ? BUSY_INTERVAL_MS : IDLE_INTERVAL_MS;
    rerun = false;
    schedule(delay);
  }

  function bindAccount(userId: string | null): void {
    if (userId === account) return;
    account = userId;
    accountInCore = undefined;
    logDebug('uploader_account_bound', { signed_in: userId !== null });
    // A tick binds again when this fails.
    if (runsHere()) bindInCore(userId).catch(() => {});
  }

  function start(): void {
    if (!runsHere()) return;
    if (running) {
      kick();
      return;
    }
    running = true;
    logDebug('uploader_started');
    void tick();
  }

  function kick(): void {
    if (!runsHere()) return;
    if (!running) {
      start();
      return;
    }
    logDebug('uploader_kicked', { tickInFlight, hasTimer: timer !== undefined });
    if (tickInFlight) {
      rerun = true;
      return;
    }
    cancelTimer();
    void tick();
  }

  function stop(): void {
    running = false;
    rerun = false;
    cancelTimer();
    logDebug('uploader_stopped');
  }

  return {
    bindAccount,
    start,
    stop,
    kick,
    status: () => status,
    subscribe(listener) {
      listeners.add(listener);
      listener(status);
      return () => listeners.delete(listener);
    },
  };
}
