// Whether anything is recording or still waiting to be sent: asked before quitting, before signing
// out and before a link switches the signed-in account.
import { bridge } from '../bridge/bridge';
import type { RecorderState } from '../bridge/records';
import { isDesktop } from '../bridge/shell';

export type QuitBlock = 'recording' | 'pending' | null;

/** What the page's own stores know; the recording store and the uploader supply it. */
export interface PageRecordingState {
  hasSnapshot: boolean;
  stoppingOrDiscarding: boolean;
  uploaderInFlight: number;
  uploaderLastError: string | null;
}

/** What the core knows. */
export interface CoreRecordingState {
  recorderState(): Promise<RecorderState>;
  hasPendingWork(): Promise<boolean>;
}

const LIVE_STATES: ReadonlySet<RecorderState> = new Set(['preparing', 'recording', 'paused', 'finalizing']);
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

let pageState: () => PageRecordingState = () => ({
  hasSnapshot: false,
  stoppingOrDiscarding: false,
  uploaderInFlight: 0,
  uploaderLastError: null,
});

/** The recording store and the uploader register how to read their state. */
export function setPageRecordingState(read: () => PageRecordingState): void {
  pageState = read;
}

export async function quitBlocker(core: CoreRecordingState = coreRecordingState, desktop = isDesktop()): Promise<QuitBlock> {
  if (!desktop) return null;
  const page = pageState();
  if (page.hasSnapshot || page.stoppingOrDiscarding) return 'recording';
  const state = await core.recorderState().catch(() => null);
  if (state !== null && LIVE_STATES.has(state)) return 'recording';
  if (page.uploaderInFlight > 0 || (page.uploaderLastError !== null && UNSENT_ERRORS.has(page.uploaderLastError))) return 'pending';
  return (await core.hasPendingWork()) ? 'pending' : null;
}
