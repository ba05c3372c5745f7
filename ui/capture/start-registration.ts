// The meeting of a recording just started, registered on the service in the background. A discard
// of the recording while its meeting is being created is handed to that creation, which takes the
// meeting off the service itself unless the discard's answer already named it.
import { bridgeErrorCode } from '../base/bridge/errors';
import { discardOnService, registerMeeting, type RegistrationDeps } from './meeting-registration';
import type { RecordingStoreContext } from './recording-store-context';
import type { StartOptions } from './recording-store-types';

/** A discard that came while the session's meeting was being created. */
export interface DiscardDuringRegistration {
  idempotencyKey: string;
  properties: Record<string, unknown>;
  /** The discard's answer named the meeting and the discard sent it to the service itself. */
  meetingHandled: boolean;
}

export interface StartRegistrations {
  /** Notes a session just started, so that a discard from now on is handed to its registration. */
  begin(sessionId: string): void;
  /** Registers the session's meeting; resolves when that is over, whatever came of it. */
  register(sessionId: string, options: StartOptions): Promise<void>;
  /** Tells the session's registration of a discard; false when none is under way. */
  discardedDuring(sessionId: string, discard: DiscardDuringRegistration): boolean;
  /** Discards the meeting on the service (or leaves it to a tombstone) and reports how it went. */
  discardRemote(meetingId: string, idempotencyKey: string, properties: Record<string, unknown>): Promise<void>;
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function startRegistrations({ deps, get }: RecordingStoreContext): StartRegistrations {
  const { core, service, meetings } = deps;
  // Sessions whose meeting the service is creating right now, and what a discard meanwhile left to do.
  const registering = new Map<string, DiscardDuringRegistration | null>();
  const registration: RegistrationDeps = {
    createMeeting: service.createMeeting,
    discardMeeting: service.discardMeeting,
    attachMeeting: core.attachMeeting,
    upsertDiscardTombstone: core.upsertDiscardTombstone,
    randomUuid: deps.randomUuid,
    logDebug: deps.logDebug,
  };

  async function discardRemote(meetingId: string, idempotencyKey: string, properties: Record<string, unknown>) {
    const discarded = await discardOnService(registration, meetingId, idempotencyKey);
    void service.trackEvent(discarded ? 'recording_discard_completed' : 'recording_discard_remote_cleanup_pending', properties);
    meetings.invalidate(meetingId);
  }

  async function register(sessionId: string, options: StartOptions) {
    // A recording discarded here while its meeting was being created takes the meeting with it.
    const discardedMeanwhile = async (meetingId: string) => {
      const discard = registering.get(sessionId);
      if (!discard) return false;
      if (!discard.meetingHandled) await discardRemote(meetingId, discard.idempotencyKey, discard.properties);
      return true;
    };
    try {
      const session = { sessionId, title: options.title ?? null, source: options.source, entityId: options.entityId ?? null, startedAt: new Date(deps.now()).toISOString() };
      const meeting = await registerMeeting(registration, session, discardedMeanwhile);
      // A discard under way answers with this meeting and takes it from the service and the list.
      if (meeting === null || get().discarding) return;
      meetings.insertOptimistic(meeting);
      meetings.invalidate(meeting.id);
    } catch (error) {
      // The session stays without a server meeting; the uploader's registration pass creates and
      // attaches it later under the same client meeting id.
      deps.logDebug('meeting_register_failed', { code: service.errorCode(error) ?? bridgeErrorCode(error), message: errorMessage(error) });
    } finally {
      registering.delete(sessionId);
    }
  }

  return {
    begin(sessionId) {
      registering.set(sessionId, null);
    },
    register,
    discardedDuring(sessionId, discard) {
      if (!registering.has(sessionId)) return false;
      registering.set(sessionId, discard);
      return true;
    },
    discardRemote,
  };
}
