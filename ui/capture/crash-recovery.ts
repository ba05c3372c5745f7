// Recordings that an exit or a crash interrupted stay in the core as "recording", "paused" or
// "finalizing" with their sealed chunks on disk. After each sign-in they are turned into ordinary
// ended sessions, which the uploader then registers, uploads and finalises; a session without any
// usable audio is deleted. The user is asked nothing, but is told of a recording whose files do
// not open with this computer's key: it is kept as it is, neither recovered nor deleted.
import { bridge } from '../base/bridge/bridge';
import type { RecoverableSession } from '../base/bridge/records';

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

export interface RecoveryOutcome {
  /** Interrupted recordings left as they are because none of their files opens with this computer's key. */
  keyMismatched: number;
}

/** Handles every interrupted session, newest first; the first failure ends the pass (the rest wait for the next one). */
export async function recoverInterruptedSessions(context: RecoveryContext): Promise<RecoveryOutcome> {
  const sessions = await bridge.findRecoverableSessions();
  const live = context.liveSessionId();
  let keyMismatched = 0;
  for (const recoverable of sessions) {
    if (recoverable.session.id === live) continue;
    if (recoverable.key_mismatch) keyMismatched += 1;
    else if (recoverable.valid_chunks > 0) await recoverOneSession(recoverable, context);
    else await bridge.discardSession(recoverable.session.id);
  }
  return { keyMismatched };
}
