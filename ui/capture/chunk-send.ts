// Sending one signed chunk to storage: directly (through the core's upload buffer on the desktop,
// the page's fetch elsewhere) or through the relay, as `directOrRelay` chooses.
import { ApiError } from '../base/api/api-error';
import type { SignedChunkUpload } from '../base/api/records';
import { bridge } from '../base/bridge/bridge';
import { bridgeErrorCode } from '../base/bridge/errors';
import type { PendingUpload } from '../base/bridge/records';
import { isDesktop } from '../base/bridge/shell';
import { logDebug } from '../base/diagnostics/debug-log';
import { base64ToBytes, bytesToBase64, findHeader } from './audio-bytes';
import { codeOr } from './upload-failures';
import { directOrRelay, uploadRelay, type UploadRoute } from './upload-relay';

/** Keeps each base64 append below the core's limit of 786,432 bytes per piece. */
export const UPLOAD_PIECE_BYTES = 524_288;

/**
 * A chunk read from the core, with the way it went once it was sent. It stays in the core's base64
 * text: the direct way on the desktop hands that text straight back to the core's upload buffer,
 * so only the other ways decode it.
 */
export interface ReadChunk {
  row: PendingUpload;
  base64: string;
  size: number;
  route?: UploadRoute;
  uploadId?: string;
}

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

const uploadFailed = (status: number) => new ApiError('upload_failed', status, status >= 500);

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

export function sendChunk(slot: SignedChunkUpload, chunk: ReadChunk): Promise<UploadRoute> {
  const direct = () => (isDesktop() ? putThroughCore(slot, chunk) : putThroughFetch(slot, chunk));
  const contentType = findHeader(slot.headers, 'Content-Type') ?? 'application/octet-stream';
  const relay = () => uploadRelay(slot.upload_id, base64ToBytes(chunk.base64), contentType, { attempts: 1 });
  return directOrRelay(direct, relay, { kind: 'chunk', channel: slot.channel, sequence: slot.sequence });
}
