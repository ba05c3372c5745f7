// Discarding the active recording: the core stops it and deletes its audio, then the meeting goes
// from the service in the background (or is left to a tombstone), also one whose creation was still
// under way when the discard came.
import { bridgeErrorCode } from '../base/bridge/errors';
import { durationBucket } from '../base/strings/format';
import { elapsedRecordingSeconds, liveSnapshotOf } from './recording-rules';
import { ignore, type RecordingStoreContext } from './recording-store-context';
import type { RecordingStoreState } from './recording-store-types';
import type { StartRegistrations } from './start-registration';

export function recordingDiscard(
  { deps, set, get, countChange, readSnapshot }: RecordingStoreContext,
  registrations: StartRegistrations,
): RecordingStoreState['discardActiveRecording'] {
  const { core, service, uploader } = deps;
  return async (options = {}) => {
    if (get().discarding || get().stopping) return 'failed';
    const kept = get().snapshot;
    const keptMeetingId = kept?.meeting_id ?? null;
    const idempotencyKey = deps.randomUuid();
    const properties = {
      source: options.source ?? 'widget',
      was_paused: options.wasPaused ?? kept?.state === 'paused',
      recording_duration_bucket: options.recordingDurationBucket ?? durationBucket(elapsedRecordingSeconds(kept, deps.now())),
      had_uploaded_chunks: (kept?.uploads_done ?? 0) > 0,
    };
    deps.logDebug('recording_discard_begin', properties);
    uploader.stop();
    countChange();
    set({ discarding: true, errorCode: null, snapshot: null });
    await core.setWidgetVisible(false).catch(ignore);
    try {
      const discarded = await core.discardRecording();
      countChange();
      set({ lastToast: 'discarded', captureState: 'idle' });
      // The core's answer names a meeting attached after the last snapshot this store saw.
      const meetingId = discarded.meeting_id ?? keptMeetingId;
      deps.logDebug('recording_discard_local_ok', { meetingId: meetingId ?? 'none' });
      const handedOver = registrations.discardedDuring(discarded.session_id, { idempotencyKey, properties, meetingHandled: meetingId !== null });
      if (meetingId) void registrations.discardRemote(meetingId, idempotencyKey, properties);
      else if (!handedOver) void service.trackEvent('recording_discard_completed', properties);
      return 'ok';
    } catch (error) {
      const code = bridgeErrorCode(error);
      deps.logDebug(`recording_discard_local_failed ${code}`);
      const answer = await readSnapshot();
      countChange();
      set({ errorCode: code, snapshot: answer ? liveSnapshotOf(answer) : kept, ...(answer ? { captureState: answer.state } : {}) });
      void service.trackEvent('recording_discard_failed', { ...properties, failure_stage: 'local', error_code_safe: code });
      return 'failed';
    } finally {
      set({ discarding: false });
      uploader.start();
    }
  };
}
