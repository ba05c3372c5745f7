// A recorded session becomes a meeting on the service: the recording store registers it as the
// recording starts, and the uploader registers every session still without one. Both go through
// here, so that a session discarded while its meeting was being created takes that meeting with it,
// whichever of the two created it.
import type { MeetingCreate, MeetingSource, RecordingMode } from '../base/api/records';
import { bridgeErrorCode, bridgeErrorMessage } from '../base/bridge/errors';

/** An attach that fails for another reason than a discard is tried this many times in a row. */
const ATTACH_ATTEMPTS = 3;
/** The core's answer to an attach for a session it has discarded. */
const DISCARDED_SESSION_CODE = 'invalid_state';
export const DISCARD_REASON = 'user_discarded_active_recording';
/** Only a detection starts a recording with a platform's own source; the user's starts are "manual". */
const DETECTED_SOURCES: ReadonlySet<string> = new Set<MeetingSource>(['zoom', 'google_meet', 'teams']);

/** A session as its meeting is created from it. */
export interface SessionToRegister {
  sessionId: string;
  /** Left out of the meeting when empty. */
  title: string | null;
  source: string;
  entityId: string | null;
  /** When the recording started, ISO 8601. */
  startedAt: string;
}

/** What a registration needs of the service, the core and the page. */
export interface RegistrationDeps {
  createMeeting(record: MeetingCreate): Promise<{ id?: string | null }>;
  discardMeeting(meetingId: string, body: { idempotency_key: string; reason: string }): Promise<unknown>;
  attachMeeting(sessionId: string, meetingId: string): Promise<unknown>;
  upsertDiscardTombstone(meetingId: string, idempotencyKey: string): Promise<unknown>;
  randomUuid(): string;
  logDebug(message: string, data?: unknown): void;
}

/** A meeting just created on the service, as the meetings list shows it before the list is fetched again. */
export interface NewMeeting {
  id: string;
  title: string | null;
  source: string;
  recordingMode: RecordingMode;
}

/** A discard this page made while the meeting was being created, which takes the meeting itself. */
export type DiscardedMeanwhile = (meetingId: string) => Promise<boolean>;

export function recordingModeOf(source: string): RecordingMode {
  return DETECTED_SOURCES.has(source) ? 'detected' : 'manual';
}

export function meetingCreateOf(session: SessionToRegister): MeetingCreate {
  return {
    client_meeting_id: session.sessionId,
    ...(session.title ? { title: session.title } : {}),
    source: session.source as MeetingSource,
    recording_mode: recordingModeOf(session.source),
    entity_id: session.entityId,
    started_at: session.startedAt,
  };
}

/**
 * Discards the meeting on the service, or leaves a tombstone with the same key that the uploader's
 * tombstone pass repeats until the service accepts it. Answers whether the service took it now.
 */
export async function discardOnService(deps: Pick<RegistrationDeps, 'discardMeeting' | 'upsertDiscardTombstone'>, meetingId: string, idempotencyKey: string): Promise<boolean> {
  try {
    await deps.discardMeeting(meetingId, { idempotency_key: idempotencyKey, reason: DISCARD_REASON });
    return true;
  } catch {
    await deps.upsertDiscardTombstone(meetingId, idempotencyKey).catch(() => {});
    return false;
  }
}

/** False when the core has discarded the session; other failures are tried again, then thrown. */
async function attachUnlessDiscarded(deps: RegistrationDeps, sessionId: string, meetingId: string): Promise<boolean> {
  for (let attempt = 1; ; attempt += 1) {
    try {
      await deps.attachMeeting(sessionId, meetingId);
      return true;
    } catch (error) {
      if (bridgeErrorCode(error) === DISCARDED_SESSION_CODE) return false;
      deps.logDebug('meeting_attach_retry', { attempt, code: bridgeErrorCode(error), message: bridgeErrorMessage(error) });
      if (attempt === ATTACH_ATTEMPTS) throw error;
    }
  }
}

/**
 * Creates the session's meeting and attaches it to the session. Answers the meeting, or null
 * when the session was discarded meanwhile and the meeting went with it (discarded on the service,
 * or left to a tombstone). A failure is thrown; the session then stays without a meeting and the
 * uploader's next pass registers it under the same client meeting id.
 */
export async function registerMeeting(deps: RegistrationDeps, session: SessionToRegister, discardedMeanwhile: DiscardedMeanwhile = async () => false): Promise<NewMeeting | null> {
  const record = meetingCreateOf(session);
  const meeting = await deps.createMeeting(record);
  if (typeof meeting?.id !== 'string' || meeting.id === '') throw Object.assign(new Error('meeting_id_missing'), { code: 'meeting_id_missing' });
  const meetingId = meeting.id;
  if (await discardedMeanwhile(meetingId)) return null;
  const attached = await attachUnlessDiscarded(deps, session.sessionId, meetingId);
  if (await discardedMeanwhile(meetingId)) return null;
  if (attached) return { id: meetingId, title: session.title || null, source: session.source, recordingMode: record.recording_mode };
  // Discarded in the core on a word this page did not hear: nothing else will discard the meeting.
  deps.logDebug('meeting_registration_discarded', { session_id: session.sessionId, meeting_id: meetingId });
  await discardOnService(deps, meetingId, deps.randomUuid());
  return null;
}
