// The uploader's chunk pass, one meeting at a time: the chunks are read from the core, signed by
// the service, sent to storage and confirmed. Every chunk of the batch ends the pass marked in the
// core, verified only when the service says its copy matches.
import type { ApiError } from '../base/api/api-error';
import type { SignedChunkUpload } from '../base/api/records';
import { reportClientErrorOnce } from '../reports';
import { bridge } from '../base/bridge/bridge';
import { bridgeErrorCode } from '../base/bridge/errors';
import type { PendingUpload } from '../base/bridge/records';
import { logDebug } from '../base/diagnostics/debug-log';
import { base64ByteLength } from './audio-bytes';
import { confirmSent } from './chunk-confirm';
import { ChunkMarks } from './chunk-marks';
import { type ReadChunk, sendChunk } from './chunk-send';
import { codeOr, meetingGoneOnServer, passOnAccountChange } from './upload-failures';
import type { UploadTick } from './upload-tick';

const CHUNK_SAMPLE_RATE = 16_000;

/** What one chunk pass carries across its meetings. */
export interface ChunkPass extends UploadTick {
  /** Meetings already reported gone on the service, each reported once in the uploader's life. */
  reportedGone: Set<string>;
}

const slotKey = (channel: string, sequence: number) => `${channel}:${sequence}`;

function groupByMeeting(rows: PendingUpload[]): Map<string, PendingUpload[]> {
  const groups = new Map<string, PendingUpload[]>();
  for (const row of rows) groups.set(row.meeting_id, [...(groups.get(row.meeting_id) ?? []), row]);
  return groups;
}

/** The chunks whose bytes the core could give; a chunk whose file is gone is given up. */
async function readChunks(meetingId: string, rows: PendingUpload[], marks: ChunkMarks): Promise<ReadChunk[]> {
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
      else await marks.failed(row, code);
    }
  }
  return read;
}

/** The service's upload slots for the chunks read, or null when the meeting is gone on the service. */
async function signChunks(pass: ChunkPass, meetingId: string, read: ReadChunk[], marks: ChunkMarks): Promise<SignedChunkUpload[] | null> {
  logDebug('sign_begin', { meeting_id: meetingId, count: read.length });
  try {
    const { chunks: slots } = await pass.service.signChunks(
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
    );
    pass.markOnline();
    logDebug('sign_ok', { meeting_id: meetingId, count: slots.length });
    return slots;
  } catch (error) {
    passOnAccountChange(error);
    logDebug('sign_failed', { meeting_id: meetingId, code: codeOr(error, bridgeErrorCode(error)) });
    if (meetingGoneOnServer(error)) {
      for (const { row } of read) await bridge.abandonUpload(row.queue_id);
      if (!pass.reportedGone.has(meetingId)) {
        pass.reportedGone.add(meetingId);
        const gone = error as ApiError;
        reportClientErrorOnce('upload_meeting_gone', gone.code, gone.status);
      }
      return null;
    }
    for (const { row } of read) await marks.failed(row, codeOr(error, 'sign_failed'));
    throw error;
  }
}

/**
 * Each chunk read takes the first slot signed for it; a chunk the answer left out is marked
 * failed, so that every chunk of the batch ends the tick marked and none is asked for at once.
 * Answers the chunks that reached storage.
 */
async function sendSigned(pass: ChunkPass, meetingId: string, read: ReadChunk[], slots: SignedChunkUpload[], marks: ChunkMarks): Promise<ReadChunk[]> {
  const unsigned = new Map(read.map((chunk) => [slotKey(chunk.row.channel, chunk.row.sequence), chunk]));
  const sent: ReadChunk[] = [];
  for (const slot of slots) {
    const key = slotKey(slot.channel, slot.sequence);
    const chunk = unsigned.get(key);
    if (!chunk) continue;
    unsigned.delete(key);
    try {
      await pass.service.ensureSignedIn();
      chunk.route = await sendChunk(slot, chunk);
      chunk.uploadId = slot.upload_id;
      sent.push(chunk);
    } catch (error) {
      passOnAccountChange(error);
      // The relay refuses an upload of another account: a failure after a switch is not this chunk's.
      await pass.service.ensureSignedIn();
      await marks.failed(chunk.row, codeOr(error, 'upload_failed'));
    }
  }
  for (const chunk of unsigned.values()) {
    logDebug('chunk_not_signed', { meeting_id: meetingId, channel: chunk.row.channel, sequence: chunk.row.sequence });
    await marks.failed(chunk.row, 'not_signed');
  }
  return sent;
}

/** Uploads one meeting's rows of the batch; answers the code of the last chunk that failed, if any. */
async function uploadMeeting(pass: ChunkPass, meetingId: string, rows: PendingUpload[]): Promise<string | null> {
  const marks = new ChunkMarks();
  const read = await readChunks(meetingId, rows, marks);
  if (read.length === 0) return marks.failure;
  const slots = await signChunks(pass, meetingId, read, marks);
  if (slots === null) return marks.failure;
  const sent = await sendSigned(pass, meetingId, read, slots, marks);
  if (sent.length > 0) await confirmSent(pass, meetingId, sent, marks);
  return marks.failure;
}

/** Answers the code of the last chunk that failed in the batch, or null when every chunk went through. */
export async function uploadBatch(pass: ChunkPass, rows: PendingUpload[]): Promise<string | null> {
  let failure: string | null = null;
  for (const [meetingId, meetingRows] of groupByMeeting(rows)) {
    failure = (await uploadMeeting(pass, meetingId, meetingRows)) ?? failure;
  }
  return failure;
}
