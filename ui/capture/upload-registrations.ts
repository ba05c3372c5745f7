// The uploader's registration pass: every session still without a meeting on the service gets one.
import { ApiError, isLostAnswer } from '../base/api/api-error';
import { reportClientErrorOnce } from '../reports';
import { bridge } from '../base/bridge/bridge';
import { bridgeErrorCode, bridgeErrorMessage } from '../base/bridge/errors';
import { logDebug } from '../base/diagnostics/debug-log';
import { registerMeeting, type RegistrationDeps } from './meeting-registration';
import { isOffline, passOnAccountChange } from './upload-failures';
import { type AccountService, BATCH_LIMIT, type UploadTick } from './upload-tick';

/** Registration through the tick's account, counting a created meeting as the service reached. */
function registrationDeps({ service, markOnline }: UploadTick): RegistrationDeps {
  return {
    async createMeeting(record) {
      const meeting = await service.createMeeting(record);
      markOnline();
      return meeting;
    },
    discardMeeting: service.discardMeeting,
    attachMeeting: (sessionId, meetingId) => bridge.attachMeeting(sessionId, meetingId),
    upsertDiscardTombstone: (meetingId, key) => tombstoneFor(service, meetingId, key),
    randomUuid: () => crypto.randomUUID(),
    logDebug,
  };
}

/** The core gives a tombstone to the account bound now: after a switch it would be the other's. */
async function tombstoneFor(service: AccountService, meetingId: string, idempotencyKey: string): Promise<void> {
  await service.ensureSignedIn();
  await bridge.upsertDiscardTombstone(meetingId, idempotencyKey);
}

/** Answers whether at least one meeting was attached. */
export async function registrationPass(tick: UploadTick): Promise<boolean> {
  const rows = await bridge.pendingMeetingRegistrations(BATCH_LIMIT);
  logDebug('meeting_registrations_pending', { count: rows.length });
  const registration = registrationDeps(tick);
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
      tick.meetingCache.registered(meeting);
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
