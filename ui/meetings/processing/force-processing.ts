// Pushing a stuck meeting forward from this computer: a retry of a failed meeting, or, for one the
// service still counts as recording, whatever this computer holds of it (the live recording, an
// interrupted session, a finalisation not yet sent).
import { captureApi, framePorts } from '../../capture';
import { bridge } from '../../base/bridge/bridge';
import type { PendingFinalization, RecordingSnapshot } from '../../base/bridge/records';
import { isDesktop } from '../../base/bridge/shell';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import { clearFinalizeRejection, finalizeRejectionCode, rememberFinalizeRejection } from '../cache/finalize-rejections';

export type ForceMode = 'failed' | 'recording';

/** The failures of the start-processing road that are not the service's own. */
export type ForceFailure = 'stop_failed' | 'no_local_session' | 'recording_finishing';

const PENDING_LIMIT = 50;

const fail = (reason: ForceFailure) => new Error(reason);

const recordsMeeting = (snapshot: RecordingSnapshot | null, meetingId: string) =>
  snapshot !== null && snapshot.meeting_id === meetingId && (snapshot.state === 'recording' || snapshot.state === 'paused');

async function stopLiveRecording(): Promise<void> {
  if ((await framePorts.recording.getState().stop()) === null) throw fail('stop_failed');
}

async function coreSnapshot(): Promise<RecordingSnapshot | null> {
  try {
    return await bridge.snapshot();
  } catch {
    return null;
  }
}

const isMeetingGone = (error: unknown) => error instanceof ApiError && (error.status === 404 || error.code === 'not_found');

// The core keeps each finalisation's retry time; should it miss this outcome, the uploader sends the
// same finalisation again under the same idempotency key, which the service answers the same way.
const reportFinalization = (entry: PendingFinalization, success: boolean, code?: string) =>
  bridge.markFinalizationResult(entry.session_id, success, entry.attempt_count, code).catch(() => {});

async function sendFinalization(meetingId: string, entry: PendingFinalization): Promise<void> {
  try {
    await captureApi.finalizeMeeting(meetingId, {
      idempotency_key: `finalize:${entry.session_id}`,
      ended_at: entry.ended_at,
      duration_seconds: entry.duration_seconds,
      is_recovered: entry.recovered,
      expected_chunks: entry.expected_chunks,
    });
  } catch (error) {
    if (!isMeetingGone(error)) {
      const refusal = finalizeRejectionCode(error);
      if (refusal) rememberFinalizeRejection(meetingId, refusal);
      const code = error instanceof ApiError ? error.code : 'finalize_failed';
      await reportFinalization(entry, false, code);
      throw error;
    }
  }
  clearFinalizeRejection(meetingId);
  await reportFinalization(entry, true);
}

async function processRecordingMeeting(meetingId: string): Promise<void> {
  if (recordsMeeting(framePorts.recording.getState().snapshot, meetingId)) return stopLiveRecording();
  if (!isDesktop()) throw fail('no_local_session');
  if (recordsMeeting(await coreSnapshot(), meetingId)) return stopLiveRecording();

  const interrupted = (await bridge.findRecoverableSessions()).find((found) => found.session.server_meeting_id === meetingId);
  if (interrupted) {
    // The uploader finalises the recovered session on its next pass.
    await bridge.recoverSession(interrupted.session.id);
    return;
  }

  const nudged = await bridge.nudgeMeetingProcessing(meetingId);
  framePorts.uploader.kick();
  const entry = (await bridge.pendingFinalizations(PENDING_LIMIT)).find((pending) => pending.meeting_id === meetingId);
  if (entry) return sendFinalization(meetingId, entry);
  if (nudged === 'noop') throw fail((await hasLocalMeetingWork(meetingId)) ? 'recording_finishing' : 'no_local_session');
}

/** Resolves when the meeting is on its way; fails with an `ApiError` or an error named by a `ForceFailure`. */
export async function forceMeetingProcessing(meetingId: string, mode: ForceMode): Promise<void> {
  if (mode === 'failed') {
    await meetingsApi.retryMeeting(meetingId);
    return;
  }
  await processRecordingMeeting(meetingId);
}

/** Whether this computer still holds unfinished work for the meeting; when the core cannot tell, it does. */
export async function hasLocalMeetingWork(meetingId: string): Promise<boolean> {
  if (!isDesktop()) return false;
  const snapshot = await coreSnapshot();
  if (snapshot !== null && snapshot.meeting_id === meetingId && snapshot.state !== 'idle') return true;
  try {
    const [chunks, recoverable, pending] = await Promise.all([
      bridge.localAudioForMeeting(meetingId),
      bridge.findRecoverableSessions(),
      bridge.pendingFinalizations(PENDING_LIMIT),
    ]);
    return (
      chunks.length > 0 ||
      recoverable.some((found) => found.session.server_meeting_id === meetingId) ||
      pending.some((entry) => entry.meeting_id === meetingId)
    );
  } catch {
    return true;
  }
}

/** The reason of a start-processing failure that is ours, else null. */
export function forceFailureOf(error: unknown): ForceFailure | null {
  const reason = error instanceof Error && !(error instanceof ApiError) ? error.message : '';
  return reason === 'stop_failed' || reason === 'no_local_session' || reason === 'recording_finishing' ? reason : null;
}
