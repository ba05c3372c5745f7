// Confirming sent chunks with the service: only what it names as verified is marked so; the rest
// stays due and is sent again. A batch in which the service found a bad object is confirmed a chunk
// at a time to find which.
import type { ApiError } from '../base/api/api-error';
import type { ChunkConfirmItem, ConfirmResult } from '../base/api/records';
import { reportClientErrorOnce } from '../reports';
import { bridgeErrorCode } from '../base/bridge/errors';
import { logDebug } from '../base/diagnostics/debug-log';
import type { ChunkMarks } from './chunk-marks';
import type { ReadChunk } from './chunk-send';
import { codeOr, confirmFoundBadObject, isOffline, passOnAccountChange } from './upload-failures';
import { preferRelayForAWhile } from './upload-relay';
import type { UploadTick } from './upload-tick';

/** The upload ids the service names as verified in a confirm answer. */
function verifiedIn(answer: ConfirmResult | undefined): Set<string> {
  const confirmed = Array.isArray(answer?.confirmed) ? answer.confirmed : [];
  return new Set(confirmed.filter((item) => item?.status === 'verified').map((item) => item.upload_id));
}

const confirmItem = (chunk: ReadChunk): ChunkConfirmItem => ({ upload_id: chunk.uploadId!, sha256: chunk.row.sha256 });

export async function confirmSent({ service, markOnline }: UploadTick, meetingId: string, sent: ReadChunk[], marks: ChunkMarks): Promise<void> {
  const notStored = async (chunk: ReadChunk, error: unknown) => {
    await marks.failed(chunk.row, codeOr(error, 'confirm_failed'));
    if (chunk.route !== 'direct') return;
    preferRelayForAWhile();
    logDebug('upload_direct_not_stored', { meeting_id: meetingId, upload_id: chunk.uploadId });
    const bad = error as ApiError;
    reportClientErrorOnce('upload_direct_not_stored', bad.code, bad.status);
  };

  const markConfirmed = async (chunks: ReadChunk[], answer: ConfirmResult | undefined) => {
    const verified = verifiedIn(answer);
    for (const chunk of chunks) {
      if (verified.has(chunk.uploadId!)) {
        await marks.verified(chunk.row);
      } else {
        logDebug('upload_not_confirmed', { meeting_id: meetingId, upload_id: chunk.uploadId });
        await marks.failed(chunk.row, 'not_confirmed');
      }
    }
  };

  logDebug('confirm_begin', { meeting_id: meetingId, count: sent.length });
  try {
    const answer = await service.confirmChunks(meetingId, sent.map(confirmItem));
    markOnline();
    logDebug('confirm_ok', { meeting_id: meetingId });
    await markConfirmed(sent, answer);
    return;
  } catch (error) {
    passOnAccountChange(error);
    logDebug('confirm_failed', { meeting_id: meetingId, code: codeOr(error, bridgeErrorCode(error)) });
    if (!confirmFoundBadObject(error)) {
      for (const chunk of sent) await marks.failed(chunk.row, codeOr(error, 'confirm_failed'));
      throw error;
    }
    markOnline();
    if (sent.length === 1) {
      await notStored(sent[0]!, error);
      return;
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
      else await marks.failed(chunk.row, codeOr(error, 'confirm_failed'));
      if (isOffline(error)) throw error;
    }
  }
}
