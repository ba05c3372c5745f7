// Recordings that an exit or a crash interrupted stay in the core as "recording", "paused" or
// "finalizing" with their sealed chunks on disk. After each sign-in they are turned into ordinary
// ended sessions, which the uploader then registers, uploads and finalises; a session without any
// usable audio is deleted. The user is asked nothing.
import { bridge } from '../shell/bridge/bridge';
import type { RecoverableSession } from '../shell/bridge/records';

export interface RecoveryContext {
  /** The session this window's recording store shows as live, if any. */
  liveSessionId(): string | null;
  markMeetingProcessing(meetingId: string): void;
  kickUploader(): void;
}

export async function recoverOneSession(recoverable: RecoverableSession, context: RecoveryContext): Promise<void> {
  const { session } = recoverable;
  await bridge.recoverSession(session.id);
  if (session.server_meeting_id) context.markMeetingProcessing(session.server_meeting_id);
  context.kickUploader();
}

/** Handles every interrupted session, newest first; the first failure ends the pass (the rest wait for the next one). */
export async function recoverInterruptedSessions(context: RecoveryContext): Promise<void> {
  const sessions = await bridge.findRecoverableSessions();
  const live = context.liveSessionId();
  for (const recoverable of sessions) {
    if (recoverable.session.id === live) continue;
    if (recoverable.valid_chunks > 0) await recoverOneSession(recoverable, context);
    else await bridge.discardSession(recoverable.session.id);
  }
}
