// The uploader's finalisation pass: a meeting whose recording has ended and whose chunks are all
// on the service is handed over for processing.
import { ApiError } from '../base/api/api-error';
import { finalizeRejections as rejections } from '../meetings';
import { reportClientErrorOnce } from '../reports';
import { bridge } from '../base/bridge/bridge';
import type { PendingFinalization } from '../base/bridge/records';
import { logDebug } from '../base/diagnostics/debug-log';
import { codeOr, isOffline, passOnAccountChange } from './upload-failures';
import type { UploadTick } from './upload-tick';

export async function finalizeMeeting({ service, meetingCache, markOnline }: UploadTick, row: PendingFinalization): Promise<void> {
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
