// The second way to storage: the hosted back end's "upload-relay" function, which takes the bytes
// of an upload over the back end's own address when the signed storage URL cannot be reached. It
// is called with the page's fetch, also on the desktop. `directOrRelay` chooses between the ways
// and, after the relay rescued an upload, tries the relay first for a while.
import { currentAccessToken } from '../base/api/auth-client';
import { ApiError } from '../base/api/api-error';
import { buildSettings } from '../base/bridge/build-settings';
import { logDebug } from '../base/diagnostics/debug-log';

export const RELAY_SINGLE_PUT_LIMIT = 4_194_304;
const DEFAULT_RELAY_CHUNK_BYTES = 4_194_304;
const MAX_OFFSET_RESYNCS = 20;
const RELAY_REQUEST_TIMEOUT_MS = 120_000;
const DEFAULT_ATTEMPTS = 3;
const RETRY_WAIT_STEP_MS = 1_500;
export const RELAY_FIRST_WINDOW_MS = 1_800_000;

export interface RelayReply {
  /** 0 when no reply came. */
  status: number;
  body: Record<string, unknown>;
}

/** What one relay request carries; a function makes the body afresh for every attempt. */
export type RelayBody = () => BodyInit | Promise<BodyInit>;

/** Bytes read a range at a time, for content too large to hold in the page. */
export interface ByteReader {
  size: number;
  read(offset: number, length: number): Promise<Uint8Array<ArrayBuffer>>;
}

type Step = 'put' | 'init' | 'chunk';

const isRetryableStatus = (status: number) => status === 0 || status === 408 || status === 429 || status >= 500;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function relayRequest(query: string, body: RelayBody, contentType: string): Promise<RelayReply> {
  const token = await currentAccessToken();
  if (!token) return { status: 401, body: { error: 'no_session' } };
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(new Error('relay_timeout')), RELAY_REQUEST_TIMEOUT_MS);
  try {
    const response = await fetch(new URL(`/functions/v1/upload-relay?${query}`, buildSettings.SUPABASE_URL), {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, apikey: buildSettings.SUPABASE_ANON_KEY, 'Content-Type': contentType },
      body: await body(),
      signal: abort.signal,
    });
    let parsed: unknown;
    try {
      parsed = JSON.parse(await response.text());
    } catch {
      parsed = undefined;
    }
    const isObject = typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed);
    return { status: response.status, body: isObject ? (parsed as Record<string, unknown>) : {} };
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : 'network_error';
    return { status: 0, body: { error: message } };
  } finally {
    clearTimeout(timer);
  }
}

export async function relayRequestWithRetry(
  query: string,
  body: RelayBody,
  contentType: string,
  attempts = DEFAULT_ATTEMPTS,
): Promise<RelayReply> {
  const last = Math.max(1, attempts);
  for (let attempt = 1; ; attempt += 1) {
    const reply = await relayRequest(query, body, contentType);
    if (!isRetryableStatus(reply.status) || attempt >= last) return reply;
    await wait(RETRY_WAIT_STEP_MS * attempt);
  }
}

/** The storage already holds the upload: the relay counts that as success. */
function isAlreadyUploaded(reply: RelayReply): boolean {
  const { error, status } = reply.body;
  return reply.status === 409 && error === 'upload_not_pending' && (status === 'uploaded' || status === 'verified');
}

function relayFailure(step: Step, reply: RelayReply): ApiError {
  const text = typeof reply.body.error === 'string' && reply.body.error !== '' ? reply.body.error : 'relay_failed';
  return new ApiError('upload_relay_failed', reply.status, isRetryableStatus(reply.status), {
    detail: `relay ${step}: HTTP ${reply.status} ${text}`,
  });
}

/** A number the relay sent, if it is one; texts holding a number count. */
function numberIn(value: unknown): number | undefined {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return undefined;
}

export interface RelayOptions {
  attempts?: number;
  /** Called with the share sent so far, from 0 to 1. */
  onProgress?: (share: number) => void;
}

/** Sends the bytes of upload `uploadId` through the relay: one put up to 4 MiB, else a session of chunks. */
export async function uploadRelay(
  uploadId: string,
  content: Uint8Array<ArrayBuffer> | Blob | ByteReader,
  contentType: string,
  options: RelayOptions = {},
): Promise<void> {
  const size = content instanceof Uint8Array ? content.byteLength : content.size;
  const slice = (start: number, end: number): RelayBody => {
    if (content instanceof Blob) return () => content.slice(start, end);
    if (content instanceof Uint8Array) return () => content.subarray(start, end);
    return () => content.read(start, end - start);
  };
  const progress = (share: number) => options.onProgress?.(share);
  const send = (query: string, body: RelayBody, type: string) => relayRequestWithRetry(query, body, type, options.attempts);

  if (size <= RELAY_SINGLE_PUT_LIMIT) {
    const reply = await send(`action=put&upload_id=${encodeURIComponent(uploadId)}`, slice(0, size), contentType);
    if (reply.status !== 200 && !isAlreadyUploaded(reply)) throw relayFailure('put', reply);
    progress(1);
    return;
  }

  const opening = JSON.stringify({ upload_id: uploadId, content_type: contentType });
  const init = await send('action=init', () => opening, 'application/json');
  if (isAlreadyUploaded(init)) {
    progress(1);
    return;
  }
  const sessionId = init.body.relay_session_id;
  if (init.status !== 200 || typeof sessionId !== 'string') throw relayFailure('init', init);
  const offered = numberIn(init.body.chunk_size);
  const chunkBytes = offered !== undefined && Number.isFinite(offered) && offered > 0 ? Math.floor(offered) : DEFAULT_RELAY_CHUNK_BYTES;

  let offset = 0;
  let resyncs = 0;
  for (;;) {
    const end = Math.min(offset + chunkBytes, size);
    const query = `action=chunk&session=${encodeURIComponent(sessionId)}&offset=${offset}`;
    const reply = await send(query, slice(offset, end), 'application/octet-stream');
    if (reply.status === 200 && reply.body.done === true) {
      progress(1);
      return;
    }
    if (reply.status === 200) {
      // An answer that does not move forward within the body would send wrong bytes or loop.
      const uploaded = numberIn(reply.body.bytes_uploaded);
      if (uploaded === undefined || !Number.isInteger(uploaded) || uploaded <= offset || uploaded > size) {
        throw relayFailure('chunk', reply);
      }
      offset = uploaded;
      progress(offset / size);
      continue;
    }
    const expected = reply.status === 409 ? numberIn(reply.body.expected_offset) : undefined;
    if (expected === undefined) throw relayFailure('chunk', reply);
    resyncs += 1;
    if (resyncs > MAX_OFFSET_RESYNCS || !Number.isInteger(expected) || expected < 0 || expected > size) {
      throw relayFailure('chunk', reply);
    }
    logDebug('relay_offset_resync', { from: offset, to: expected });
    offset = expected;
  }
}

// Per page: until when uploads try the relay first.
let relayFirstUntil = 0;

/** Relay-first mode for the next 30 minutes, never shortening a longer one already on. */
export function preferRelayForAWhile(now = Date.now()): void {
  relayFirstUntil = Math.max(relayFirstUntil, now + RELAY_FIRST_WINDOW_MS);
}

export function isRelayFirst(now = Date.now()): boolean {
  return now < relayFirstUntil;
}

/** Forgets the mode; for tests that need a fresh page. */
export function resetRelayFirst(): void {
  relayFirstUntil = 0;
}

export type UploadRoute = 'direct' | 'relay';
export type UploadWay = () => Promise<unknown>;

function reasonOf(failure: unknown): string {
  if (failure instanceof ApiError) return failure.detail ?? `${failure.code} ${failure.status}`;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** The direct failure, its detail extended by the relay's reason. */
function bothWaysFailed(direct: unknown, relay: unknown): unknown {
  if (!(direct instanceof ApiError)) return direct;
  return new ApiError(direct.code, direct.status, direct.retryable, {
    requestId: direct.requestId,
    fields: direct.fields,
    retryAfter: direct.retryAfter,
    detail: `${reasonOf(direct)} | ${reasonOf(relay)}`,
  });
}

/** Sends one upload by the direct way or the relay; answers the way that worked, or the direct way's failure. */
export async function directOrRelay(direct: UploadWay, relay: UploadWay, labels: Record<string, unknown>): Promise<UploadRoute> {
  if (isRelayFirst()) {
    try {
      await relay();
      return 'relay';
    } catch (relayError) {
      logDebug('upload_relay_first_failed', { ...labels, reason: reasonOf(relayError) });
    }
    await direct();
    relayFirstUntil = 0;
    return 'direct';
  }
  let directError: unknown;
  try {
    await direct();
    return 'direct';
  } catch (error) {
    directError = error;
    logDebug('upload_direct_failed_trying_relay', { ...labels, reason: reasonOf(error) });
  }
  try {
    await relay();
  } catch (relayError) {
    logDebug('upload_relay_failed', { ...labels, reason: reasonOf(relayError) });
    throw bothWaysFailed(directError, relayError);
  }
  relayFirstUntil = Date.now() + RELAY_FIRST_WINDOW_MS;
  logDebug('upload_relay_rescued', labels);
  return 'relay';
}
