// Whether anything is recording or still waiting to be sent: asked before quitting, before signing
// out and before a link switches the signed-in account.
import { bridge } from '../base/bridge/bridge';
import type { RecorderState } from '../base/bridge/records';
import { isDesktop } from '../base/bridge/shell';
import { framePorts } from './frame-ports';

export type QuitBlock = 'recording' | 'pending' | null;

/** What the core knows. */
export interface CoreRecordingState {
  recorderState(): Promise<RecorderState>;
  hasPendingWork(): Promise<boolean>;
}

/** The core's states of a recording that is still under way. */
export const LIVE_RECORDER_STATES: ReadonlySet<RecorderState> = new Set(['preparing', 'recording', 'paused', 'finalizing']);
const UNSENT_ERRORS = new Set(['offline', 'transport_failure']);

const coreRecordingState: CoreRecordingState = {
  recorderState: async () => (await bridge.snapshot()).state,
  hasPendingWork: async () => {
    const none = () => [] as unknown[];
    const answers = await Promise.all([
      bridge.pendingMeetingRegistrations(1).catch(none),
      bridge.pendingUploads(1).catch(none),
      bridge.pendingFinalizations(1).catch(none),
    ]);
    return answers.some((rows) => rows.length > 0);
  },
};

export async function quitBlocker(core: CoreRecordingState = coreRecordingState, desktop = isDesktop()): Promise<QuitBlock> {
  if (!desktop) return null;
  const { snapshot, stopping, discarding } = framePorts.recording.getState();
  if (snapshot !== null || stopping || discarding) return 'recording';
  const state = await core.recorderState().catch(() => null);
  if (state !== null && LIVE_RECORDER_STATES.has(state)) return 'recording';
  const uploader = framePorts.uploader.status();
  if (uploader.inFlight > 0 || (uploader.lastError !== null && UNSENT_ERRORS.has(uploader.lastError))) return 'pending';
  return (await core.hasPendingWork()) ? 'pending' : null;
}
