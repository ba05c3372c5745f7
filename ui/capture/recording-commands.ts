// The recording store's commands to the core: start, pause, resume and stop. Each keeps the views
// in step with what the core did, also when the core refused.
import { bridgeErrorCode } from '../base/bridge/errors';
import type { StartRequest } from '../base/bridge/records';
import type { DetectionCandidate } from './detection-candidate';
import { ignore, type RecordingStoreContext } from './recording-store-context';
import type { RecordingStoreState } from './recording-store-types';
import { captureStateOf, liveSnapshotOf } from './recording-rules';
import type { SnapshotSync } from './snapshot-sync';
import type { StartRegistrations } from './start-registration';

export type RecordingCommands = Pick<RecordingStoreState, 'start' | 'pause' | 'resume' | 'stop'>;

export function recordingCommands(
  context: RecordingStoreContext,
  sync: SnapshotSync,
  registrations: StartRegistrations,
  candidate: DetectionCandidate,
): RecordingCommands {
  const { deps, set, get, countChange, readSnapshot } = context;
  const { core, meetings, uploader } = deps;
  let pauseResumeBusy = false;

  async function pauseOrResume(call: () => Promise<unknown>) {
    if (pauseResumeBusy || captureStateOf(get()) !== 'live') return;
    pauseResumeBusy = true;
    try {
      await call();
      await get().poll();
    } catch (error) {
      set({ errorCode: bridgeErrorCode(error) });
    } finally {
      pauseResumeBusy = false;
    }
  }

  return {
    async start(options) {
      const { starting, discarding, stopping } = get();
      if (starting || discarding || stopping) return;
      set({ starting: true, errorCode: null, stopFailed: false });
      try {
        const [microphone, output] = await Promise.all([core.getSetting('audio.microphone'), core.getSetting('audio.output')]);
        const request: StartRequest = {
          source: options.source,
          entity_id: options.entityId ?? null,
          microphone_device_id: microphone,
          output_device_id: output,
          detected_platform: (options.detectedPlatform as StartRequest['detected_platform']) ?? null,
          ...(options.title !== undefined ? { title: options.title } : {}),
        };
        const sessionId = await core.startRecording(request);
        registrations.begin(sessionId);
        await core.setWidgetVisible(true).catch(ignore);
        // Polling that already runs sits idle between events: the new recording is read at once.
        if (sync.polling()) void get().poll();
        else get().startPolling();
        candidate.stopCountdownTimer();
        set({ candidate: null, countdown: null });
        void registrations.register(sessionId, options);
      } catch (error) {
        set({ errorCode: bridgeErrorCode(error) });
      } finally {
        set({ starting: false });
      }
    },

    async pause() {
      await pauseOrResume(() => core.pauseRecording());
    },

    async resume() {
      await pauseOrResume(() => core.resumeRecording());
    },

    async stop() {
      const view = captureStateOf(get());
      if (view === 'saving' || view === 'discarding') return null;
      const kept = get().snapshot;
      const keptMeetingId = kept?.meeting_id ?? null;
      countChange();
      set({ stopping: true, stopFailed: false });
      if (keptMeetingId) meetings.markProcessing(keptMeetingId);
      try {
        const summary = await core.stopRecording();
        uploader.kick();
        await core.setWidgetVisible(false).catch(ignore);
        countChange();
        set({ snapshot: null, captureState: 'idle' });
        const meetingId = summary.meeting_id ?? keptMeetingId;
        if (meetingId) meetings.markProcessing(meetingId);
        return { meetingId, sessionId: kept?.session_id ?? null, durationSeconds: summary.duration_seconds };
      } catch (error) {
        const code = bridgeErrorCode(error);
        const answer = await readSnapshot();
        const stillRunning = code !== 'not_recording' && (answer === null || liveSnapshotOf(answer) !== null);
        countChange();
        if (stillRunning) {
          set({ errorCode: code, stopFailed: true, snapshot: answer ? liveSnapshotOf(answer) : kept, captureState: answer?.state ?? get().captureState });
        } else {
          set({ errorCode: null, stopFailed: false, snapshot: null, captureState: answer?.state ?? 'idle' });
        }
        return null;
      } finally {
        set({ stopping: false });
      }
    },
  };
}
