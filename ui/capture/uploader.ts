// The uploader drains the core's durable queues in the main window: it registers recorded sessions
// as meetings, sends discards the service has not yet accepted, uploads sealed chunks (read from
// the core, signed by the service, stored directly or through the relay, then confirmed) and
// finalises ended meetings. Every outcome goes back to the core, which owns all retry timing; the
// uploader keeps only its tick schedule and an online/offline view for the shell's banners.
import type { api } from '../meetings/api/api';
import { ApiError, isLostAnswer } from '../meetings/api/api-error';
import { currentSession } from '../meetings/auth/backend-client';
import * as rejections from '../meetings/cache/finalize-rejections';
import type { ChunkConfirmItem, ConfirmResult, SignedChunkUpload } from '../meetings/api/records';
import { reportClientErrorOnce } from '../meetings/reports/client-errors';
import type { FrameUploader, UploaderStatus } from '../shell/app/frame-ports';
import { bridge } from '../shell/bridge/bridge';
import { bridgeErrorCode, bridgeErrorMessage } from '../shell/bridge/errors';
import type { PendingFinalization, PendingUpload } from '../shell/bridge/records';
import { currentWindowLabel, isDesktop } from '../shell/bridge/shell';
import { logDebug } from '../shell/diagnostics/debug-log';
import { base64ByteLength, base64ToBytes, bytesToBase64, findHeader } from './audio-bytes';
import { DISCARD_REASON, type NewMeeting, registerMeeting, type RegistrationDeps } from './meeting-registration';
import { directOrRelay, preferRelayForAWhile, uploadRelay, type UploadRoute } from './upload-relay';

export type { UploaderStatus };

export const BUSY_INTERVAL_MS = 400;
export const IDLE_INTERVAL_MS = 5000;
export const OFFLINE_FAILURE_THRESHOLD = 3;
/** Every queue read of a tick asks for this many entries. */
const BATCH_LIMIT = 6;
/** Keeps each base64 append below the core's limit of 786,432 bytes per piece. */
export const UPLOAD_PIECE_BYTES = 524_288;
const TOMBSTONE_BASE_DELAY_S = 30;
const TOMBSTONE_MAX_DOUBLINGS = 6;
const TOMBSTONE_MAX_DELAY_S = 3600;
const CHUNK_SAMPLE_RATE = 16_000;

export type UploaderService = Pick<typeof api, 'createMeeting' | 'discardMeeting' | 'signChunks' | 'confirmChunks' | 'finalizeMeeting'>;

/** What the uploader tells this window's cache of server data. */
export interface UploaderMeetingCache {
  /** The service registered a meeting for a local session. */
  registered(meeting: NewMeeting): void;
  /** The meeting changed on the service. */
  changed(meetingId: string): void;
}

export function meetingGoneOnServer(error: unknown): boolean {
  return error instanceof ApiError && (error.status === 404 || error.code === 'not_found' || error.code === 'conflict');
}

export function confirmFoundBadObject(error: unknown): boolean {
  return error instanceof ApiError && (error.code === 'upload_incomplete' || error.code === 'checksum_mismatch');
}

/**
 * The account a tick works for is no longer the one signed in. What the tick read belongs to that
 * account and waits for it: nothing is marked, and the service is not called again for it.
 */
class AccountChanged extends Error {
  constructor() {
    super('account_changed');
  }
}

/** Lets an account change end the tick before a failure is recorded against the item. */
function passOnAccountChange(error: unknown): void {
  if (error instanceof AccountChanged) throw error;
}

const isOffline = (error: unknown) => error instanceof ApiError && error.isOffline;
const codeOr = (error: unknown, fallback: string) => (error instanceof ApiError ? error.code : fallback);

/** A failing tombstone waits 60 s after its first failure, doubling up to 1,920 s. */
export function tombstoneDelaySeconds(retries: number): number {
  return Math.min(TOMBSTONE_MAX_DELAY_S, TOMBSTONE_BASE_DELAY_S * 2 ** Math.min(TOMBSTONE_MAX_DOUBLINGS, retries + 1));
}

/**
 * A chunk read from the core, with the way it went once it was sent. It stays in the core's base64
 * text: the direct way on the desktop hands that text straight back to the core's upload buffer,
 * so only the other ways decode it.
 */
interface ReadChunk {
  row: PendingUpload;
  base64: string;
  size: number;
  route?: UploadRoute;
  uploadId?: string;
}

const slotKey = (channel: string, sequence: number) => `${channel}:${sequence}`;

/** The chunk as base64 pieces of at most `UPLOAD_PIECE_BYTES` bytes each; a chunk of one piece crosses back as it came. */
function uploadPieces(chunk: ReadChunk): string[] {
  if (chunk.size <= UPLOAD_PIECE_BYTES) return [chunk.base64];
  const bytes = base64ToBytes(chunk.base64);
  const pieces: string[] = [];
  for (let start = 0; start < bytes.byteLength; start += UPLOAD_PIECE_BYTES) {
    pieces.push(bytesToBase64(bytes.subarray(start, start + UPLOAD_PIECE_BYTES)));
  }
  return pieces;
}

/** The direct way on the desktop: the bytes cross to the core in pieces and leave with one PUT. */
async function putThroughCore(slot: SignedChunkUpload, chunk: ReadChunk): Promise<void> {
  const labels = { channel: slot.channel, sequence: slot.sequence };
  let bufferId: string | undefined;
  try {
    bufferId = await bridge.beginHttpUploadBuffer();
    for (const piece of uploadPieces(chunk)) await bridge.appendHttpUploadBuffer(bufferId, piece);
    logDebug('http_put_begin', { ...labels, bytes: chunk.size });
    const answer = await bridge.httpPutUploadBuffer({ bufferId, url: slot.upload_url, headers: slot.headers });
    logDebug('http_put_status', { ...labels, status: answer.status });
    if (answer.status < 200 || answer.status > 299) throw uploadFailed(answer.status);
  } catch (error) {
    logDebug('http_put_failed', { ...labels, code: codeOr(error, bridgeErrorCode(error)) });
    if (bufferId !== undefined) await bridge.discardHttpUploadBuffer(bufferId).catch(() => {});
    throw error;
  }
}

/** The direct way in a plain browser. */
async function putThroughFetch(slot: SignedChunkUpload, chunk: ReadChunk): Promise<void> {
  const response = await fetch(slot.upload_url, { method: slot.method, headers: slot.headers, body: base64ToBytes(chunk.base64) });
  if (!response.ok) throw uploadFailed(response.status);
}

const uploadFailed = (status: number) => new ApiError('upload_failed', status, status >= 500);

function sendChunk(slot: SignedChunkUpload, chunk: ReadChunk): Promise<UploadRoute> {
  const direct = () => (isDesktop() ? putThroughCore(slot, chunk) : putThroughFetch(slot, chunk));
  const contentType = findHeader(slot.headers, 'Content-Type') ?? 'application/octet-stream';
  const relay = () => uploadRelay(slot.upload_id, base64ToBytes(chunk.base64), contentType, { attempts: 1 });
  return directOrRelay(direct, relay, { kind: 'chunk', channel: slot.channel, sequence: slot.sequence });
}

/** The service as one tick calls it, for one account. */
type AccountService = UploaderService & {
  /** Fails with `AccountChanged` once the tick's account is no longer signed in. */
  ensureSignedIn(): Promise<void>;
};

/** Service calls for one account only: each runs while it is signed in and counts only if it still is. */
function serviceFor(service: UploaderService, stillSignedIn: () => Promise<boolean>): AccountService {
  const ensure = async () => {
    if (!(await stillSignedIn())) throw new AccountChanged();
  };
  const guarded =
    <A extends unknown[], R>(call: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      await ensure();
      try {
        return await call(...args);
      } finally {
        // An answer that arrived after a switch may have been given to the other account.
        await ensure();
      }
    };
  return {
    createMeeting: guarded(service.createMeeting),
    discardMeeting: guarded(service.discardMeeting),
    signChunks: guarded(service.signChunks),
    confirmChunks: guarded(service.confirmChunks),
    finalizeMeeting: guarded(service.finalizeMeeting),
    ensureSignedIn: ensure,
  };
}

/** The upload ids the service names as verified in a confirm answer. */
function verifiedIn(answer: ConfirmResult | undefined): Set<string> {
  const confirmed = Array.isArray(answer?.confirmed) ? answer.confirmed : [];
  return new Set(confirmed.filter((item) => item?.status === 'verified').map((item) => item.upload_id));
}

function groupByMeeting(rows: PendingUpload[]): Map<string, PendingUpload[]> {
  const groups = new Map<string, PendingUpload[]>();
  for (const row of rows) groups.set(row.meeting_id, [...(groups.get(row.meeting_id) ?? []), row]);
  return groups;
}

export function createUploader(service: UploaderService, meetingCache: UploaderMeetingCache): FrameUploader {
  let running = false;
  let tickInFlight = false;
  let rerun = false;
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

  /** Registration through the tick's account, counting a created meeting as the service reached. */
  function registrationDeps(service: AccountService): RegistrationDeps {
    return {
      async createMeeting(record) {
        const meeting = await service.createMeeting(record);
        markOnline();
        return meeting;
      },
      discardMeeting: service.discardMeeting,
      attachMeeting: (sessionId, meetingId) => bridge.attachMeeting(sessionId, meetingId),
      // The core gives a tombstone to the account bound now: after a switch it would be the other's.
      upsertDiscardTombstone: async (meetingId, key) => {
        await service.ensureSignedIn();
        await bridge.upsertDiscardTombstone(meetingId, key);
      },
      randomUuid: () => crypto.randomUUID(),
      logDebug,
    };
  }

  async function registrationPass(service: AccountService): Promise<boolean> {
    const rows = await bridge.pendingMeetingRegistrations(BATCH_LIMIT);
    logDebug('meeting_registrations_pending', { count: rows.length });
    const registration = registrationDeps(service);
    let attached = false;
    for (const { session, attempt_count } of rows) {
      try {
        const meeting = await registerMeeting(registration, {
          sessionId: session.id,
          title: session.title,
          source: session.source,
          entityId: session.entity_id,
          startedAt: session.started_wall_time,
        });
        // Discarded while its meeting was being created: the meeting went with it.
        if (meeting === null) continue;
        logDebug('meeting_registration_attached', { session_id: session.id, meeting_id: meeting.id });
        meetingCache.registered(meeting);
        attached = true;
      } catch (error) {
        passOnAccountChange(error);
        if (!(error instanceof ApiError) || isLostAnswer(error)) {
          const report = error instanceof ApiError ? [error.code, error.status] : [bridgeErrorCode(error), 0];
          reportClientErrorOnce('meeting_attach_failed', String(report[0]), Number(report[1]), bridgeErrorMessage(error));
        }
        await bridge.markRegistrationRetry(session.id, attempt_count, error instanceof ApiError ? error.code : bridgeErrorMessage(error));
        if (isOffline(error)) throw error;
      }
    }
    return attached;
  }

  async function tombstonePass(service: AccountService): Promise<boolean> {
    const rows = await bridge.pendingDiscardTombstones(BATCH_LIMIT);
    for (const tombstone of rows) {
      try {
        await service.discardMeeting(tombstone.meeting_id, { idempotency_key: tombstone.idempotency_key, reason: DISCARD_REASON });
        markOnline();
        await bridge.clearDiscardTombstone(tombstone.meeting_id);
        meetingCache.changed(tombstone.meeting_id);
      } catch (error) {
        passOnAccountChange(error);
        await bridge.bumpDiscardTombstone(tombstone.meeting_id, tombstoneDelaySeconds(tombstone.retry_count));
        if (isOffline(error)) throw error;
      }
    }
    return rows.length > 0;
  }

  /** Uploads one meeting's rows of the batch; answers the code of the last chunk that failed, if any. */
  async function uploadMeeting(service: AccountService, meetingId: string, rows: PendingUpload[]): Promise<string | null> {
    let failure: string | null = null;
    const markFailed = async (row: PendingUpload, code: string) => {
      failure = code;
      await bridge.markUploadResult(row.queue_id, false, row.attempt_count, code);
    };
    const markVerified = async (chunk: ReadChunk) => {
      await bridge.markUploadResult(chunk.row.queue_id, true, chunk.row.attempt_count);
      logDebug('upload_mark_verified', { channel: chunk.row.channel, sequence: chunk.row.sequence, queue_id: chunk.row.queue_id });
    };

    const read: ReadChunk[] = [];
    for (const row of rows) {
      const labels = { channel: row.channel, sequence: row.sequence };
      logDebug('chunk_read_begin', { meeting_id: meetingId, ...labels, queue_id: row.queue_id });
      try {
        const base64 = await bridge.readChunk(row.chunk_id);
        const size = base64ByteLength(base64);
        logDebug('chunk_read_ok', { ...labels, bytes: size });
        read.push({ row, base64, size });
      } catch (error) {
        const code = bridgeErrorCode(error);
        logDebug('chunk_read_failed', { ...labels, code });
        if (code === 'not_found') await bridge.abandonUpload(row.queue_id);
        else await markFailed(row, code);
      }
    }
    if (read.length === 0) return failure;

    let slots: SignedChunkUpload[];
    logDebug('sign_begin', { meeting_id: meetingId, count: read.length });
    try {
      slots = (
        await service.signChunks(
          meetingId,
          read.map(({ row, size }) => ({
            channel: row.channel,
            sequence: row.sequence,
            start_ms: row.start_ms,
            duration_ms: row.duration_ms,
            sample_rate: CHUNK_SAMPLE_RATE,
            codec: 'opus',
            sha256: row.sha256,
            size_bytes: size,
          })),
        )
      ).chunks;
      markOnline();
      logDebug('sign_ok', { meeting_id: meetingId, count: slots.length });
    } catch (error) {
      passOnAccountChange(error);
      logDebug('sign_failed', { meeting_id: meetingId, code: codeOr(error, bridgeErrorCode(error)) });
      if (meetingGoneOnServer(error)) {
        for (const { row } of read) await bridge.abandonUpload(row.queue_id);
        if (!reportedGone.has(meetingId)) {
          reportedGone.add(meetingId);
          const gone = error as ApiError;
          reportClientErrorOnce('upload_meeting_gone', gone.code, gone.status);
        }
        return failure;
      }
      for (const { row } of read) await markFailed(row, codeOr(error, 'sign_failed'));
      throw error;
    }

    // Each chunk read takes the first slot signed for it; a chunk the answer left out is marked
    // failed, so that every chunk of the batch ends the tick marked and none is asked for at once.
    const unsigned = new Map(read.map((chunk) => [slotKey(chunk.row.channel, chunk.row.sequence), chunk]));
    const sent: ReadChunk[] = [];
    for (const slot of slots) {
      const key = slotKey(slot.channel, slot.sequence);
      const chunk = unsigned.get(key);
      if (!chunk) continue;
      unsigned.delete(key);
      try {
        await service.ensureSignedIn();
        chunk.route = await sendChunk(slot, chunk);
        chunk.uploadId = slot.upload_id;
        sent.push(chunk);
      } catch (error) {
        passOnAccountChange(error);
        // The relay refuses an upload of another account: a failure after a switch is not this chunk's.
        await service.ensureSignedIn();
        await markFailed(chunk.row, codeOr(error, 'upload_failed'));
      }
    }
    for (const chunk of unsigned.values()) {
      logDebug('chunk_not_signed', { meeting_id: meetingId, channel: chunk.row.channel, sequence: chunk.row.sequence });
      await markFailed(chunk.row, 'not_signed');
    }
    if (sent.length === 0) return failure;

    const confirmItem = (chunk: ReadChunk): ChunkConfirmItem => ({ upload_id: chunk.uploadId!, sha256: chunk.row.sha256 });
    const notStored = async (chunk: ReadChunk, error: unknown) => {
      await markFailed(chunk.row, codeOr(error, 'confirm_failed'));
      if (chunk.route !== 'direct') return;
      preferRelayForAWhile();
      logDebug('upload_direct_not_stored', { meeting_id: meetingId, upload_id: chunk.uploadId });
      const bad = error as ApiError;
      reportClientErrorOnce('upload_direct_not_stored', bad.code, bad.status);
    };

    // Only what the service names as verified is; the rest stays due and is sent again.
    const markConfirmed = async (chunks: ReadChunk[], answer: ConfirmResult | undefined) => {
      const verified = verifiedIn(answer);
      for (const chunk of chunks) {
        if (verified.has(chunk.uploadId!)) {
          await markVerified(chunk);
        } else {
          logDebug('upload_not_confirmed', { meeting_id: meetingId, upload_id: chunk.uploadId });
          await markFailed(chunk.row, 'not_confirmed');
        }
      }
    };

    logDebug('confirm_begin', { meeting_id: meetingId, count: sent.length });
    try {
      const answer = await service.confirmChunks(meetingId, sent.map(confirmItem));
      markOnline();
      logDebug('confirm_ok', { meeting_id: meetingId });
      await markConfirmed(sent, answer);
      return failure;
    } catch (error) {
      passOnAccountChange(error);
      logDebug('confirm_failed', { meeting_id: meetingId, code: codeOr(error, bridgeErrorCode(error)) });
      if (!confirmFoundBadObject(error)) {
        for (const chunk of sent) await markFailed(chunk.row, codeOr(error, 'confirm_failed'));
        throw error;
      }
      markOnline();
      if (sent.length === 1) {
        await notStored(sent[0]!, error);
        return failure;
      }
    }
    // Some object of the list was bad: confirm each alone to find which.
    for (const chunk of sent) {
      try {
        const answer = await service.confirmChunks(meetingId, [confirmItem(chunk)]);
        markOnline();
        await markConfirmed([chunk], answer);
      } catch (error) {
        passOnAccountChange(error);
        if (confirmFoundBadObject(error)) await notStored(chunk, error);
        else await markFailed(chunk.row, codeOr(error, 'confirm_failed'));
        if (isOffline(error)) throw error;
      }
    }
    return failure;
  }

  /** Answers the code of the last chunk that failed in the batch, or null when every chunk went through. */
  async function uploadBatch(service: AccountService, rows: PendingUpload[]): Promise<string | null> {
    let failure: string | null = null;
    for (const [meetingId, meetingRows] of groupByMeeting(rows)) {
      failure = (await uploadMeeting(service, meetingId, meetingRows)) ?? failure;
    }
    return failure;
  }

  async function finalize(service: AccountService, row: PendingFinalization): Promise<void> {
    const meetingId = row.meeting_id;
    if (rejections.isFinalizeSuppressed(meetingId)) {
      await bridge.markFinalizationResult(row.session_id, false, row.attempt_count, rejections.finalizeRejectionOf(meetingId) ?? 'finalize_blocked');
      return;
    }
    logDebug('finalize_begin', { meeting_id: meetingId, session_id: row.session_id });
    try {
      await service.finalizeMeeting(meetingId, {
        idempotency_key: `finalize:${row.session_id}`,
        ended_at: row.ended_at,
        duration_seconds: row.duration_seconds,
        is_recovered: row.recovered,
        expected_chunks: row.expected_chunks.map(({ channel, sequence, sha256 }) => ({ channel, sequence, sha256 })),
      });
      markOnline();
      rejections.clearFinalizeRejection(meetingId);
      await bridge.markFinalizationResult(row.session_id, true, row.attempt_count);
      meetingCache.changed(meetingId);
      logDebug('finalize_ok', { meeting_id: meetingId });
    } catch (error) {
      passOnAccountChange(error);
      // The meeting is gone on the service: there is nothing left to finalise.
      if (error instanceof ApiError && (error.status === 404 || error.code === 'not_found')) {
        rejections.clearFinalizeRejection(meetingId);
        await bridge.markFinalizationResult(row.session_id, true, row.attempt_count);
        return;
      }
      const code = codeOr(error, 'finalize_failed');
      logDebug('finalize_failed', { meeting_id: meetingId, code });
      if (!isOffline(error)) reportClientErrorOnce('finalize_failed', code, error instanceof ApiError ? error.status : 0);
      const refusal = rejections.finalizeRejectionCode(error);
      if (refusal !== null) rejections.rememberFinalizeRejection(meetingId, refusal);
      await bridge.markFinalizationResult(row.session_id, false, row.attempt_count, code);
      if (isOffline(error)) throw error;
    }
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
    let didWork = false;
    const tickAccount = account;
    try {
      // Signed out, nothing is sent: the queues wait for their accounts.
      if (tickAccount === null) throw new AccountChanged();
      if (accountInCore !== tickAccount) await bindInCore(tickAccount);
      const calls = serviceFor(service, () => signedInAs(tickAccount));
      if (await registrationPass(calls)) {
        didWork = true;
        rerun = true;
      }
      if (await tombstonePass(calls)) didWork = true;

      const uploads = await bridge.pendingUploads(BATCH_LIMIT);
      logDebug('upload_queue_pending', { count: uploads.length });
      if (uploads.length > 0) {
        didWork = true;
        setStatus({ inFlight: uploads.length });
        logDebug('upload_batch_begin', { count: uploads.length });
        const failure = await uploadBatch(calls, uploads);
        // A batch in which chunks failed keeps the last error on show until one goes through whole.
        setStatus({ inFlight: 0, lastError: failure ?? null });
        // A full batch that went through whole likely leaves a backlog: pausing between batches would
        // make a long meeting's upload wait on the clock rather than the network.
        if (uploads.length === BATCH_LIMIT && failure === null) rerun = true;
      } else {
        setStatus({ inFlight: 0 });
      }

      const finalizations = await bridge.pendingFinalizations(BATCH_LIMIT);
      logDebug('finalizations_pending', { count: finalizations.length });
      if (finalizations.length > 0) {
        didWork = true;
        for (const row of finalizations) await finalize(calls, row);
      }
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
