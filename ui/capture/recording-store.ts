// The page's one container of recording state. It mirrors the core's active recording (polled
// every 500 ms and pushed by "mervalo://recording-state"), is the only place that starts, pauses,
// resumes, stops and discards a recording, and holds the meeting detection just announced.
//
// Every window has its own instance on the same core. Answers of the core arrive out of order
// with the store's own writes, so each accepted change bumps `snapshotSeq`: a poll that began
// before a start, stop or discard wrote its state is dropped instead of undoing it.
import { shallow } from 'zustand/shallow';
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { MeetingCreate, RecordingMode } from '../meetings/api/records';
import { bridgeErrorCode } from '../shell/bridge/errors';
import type { RecordingSnapshot, StartRequest, StopSummary } from '../shell/bridge/records';
import { type DurationBucket, durationBucket } from '../shell/strings/format';
import {
  captureStateOf,
  type DetectionPrompt,
  elapsedRecordingSeconds,
  liveSnapshotOf,
  suggestedMeetingTitle,
} from './recording-rules';

export const POLL_INTERVAL_MS = 500;
const COUNTDOWN_TICK_MS = 1_000;
const ATTACH_ATTEMPTS = 3;

export type RecordingToast = 'discarded' | 'import_local_copy_failed' | 'import_no_local_copy' | 'duration_capped';

/** What a successful stop yields. */
export interface StopOutcome {
  meetingId: string | null;
  sessionId: string | null;
  durationSeconds: number;
}

export interface StartOptions {
  title?: string;
  source: string;
  entityId?: string | null;
  detectedPlatform?: string;
}

export interface DiscardOptions {
  source?: 'widget' | 'indicator';
  wasPaused?: boolean;
  recordingDurationBucket?: DurationBucket;
}

export type DiscardAnswer = 'ok' | 'failed';

/** A meeting just created on the service, as the meetings list shows it before the list is fetched again. */
export interface NewMeeting {
  id: string;
  title: string | null;
  source: string;
  recordingMode: RecordingMode;
}

/** What the store needs of the core, the service, the meetings cache and the uploader. */
export interface RecordingStoreDeps {
  core: {
    snapshot(): Promise<RecordingSnapshot>;
    getSetting(key: string): Promise<string | null>;
    startRecording(request: StartRequest): Promise<string>;
    attachMeeting(sessionId: string, meetingId: string): Promise<unknown>;
    setWidgetVisible(visible: boolean): Promise<unknown>;
    pauseRecording(): Promise<unknown>;
    resumeRecording(): Promise<unknown>;
    stopRecording(): Promise<StopSummary>;
    discardRecording(): Promise<StopSummary>;
    upsertDiscardTombstone(meetingId: string, idempotencyKey: string): Promise<unknown>;
    dismissCandidate(platform: string): Promise<unknown>;
    /** Subscribes to "mervalo://recording-state"; resolves to the unsubscription. */
    onRecordingState(listener: (snapshot: RecordingSnapshot) => void): Promise<() => void>;
  };
  service: {
    createMeeting(record: MeetingCreate): Promise<{ id?: string | null }>;
    discardMeeting(meetingId: string, body: { idempotency_key: string; reason: string }): Promise<unknown>;
    trackEvent(name: string, properties?: Record<string, unknown>): Promise<void>;
    /** The code of a failed service call, or null when the failure is not the service's. */
    errorCode(error: unknown): string | null;
  };
  meetings: {
    /** Shows the meeting as processing here and in the other windows. */
    markProcessing(meetingId: string): void;
    insertOptimistic(meeting: NewMeeting): void;
    invalidate(meetingId: string): void;
  };
  uploader: { start(): void; stop(): void; kick(): void };
  logDebug(message: string, data?: unknown): void;
  isDesktop(): boolean;
  randomUuid(): string;
  now(): number;
}

export interface RecordingStoreState {
  /** The last accepted snapshot, kept only while its recording runs or is paused. */
  snapshot: RecordingSnapshot | null;
  /** The core's state in the last accepted snapshot, whatever it was. */
  captureState: string | null;
  starting: boolean;
  stopping: boolean;
  discarding: boolean;
  errorCode: string | null;
  /** The last stop failed while the core still records. */
  stopFailed: boolean;
  candidate: DetectionPrompt | null;
  countdown: number | null;
  lastToast: RecordingToast | null;

  poll(): Promise<void>;
  receiveSnapshot(snapshot: RecordingSnapshot): void;
  startPolling(): void;
  stopPolling(): void;
  start(options: StartOptions): Promise<void>;
  pause(): Promise<void>;
  resume(): Promise<void>;
  stop(): Promise<StopOutcome | null>;
  discardActiveRecording(options?: DiscardOptions): Promise<DiscardAnswer>;
  showCandidate(prompt: DetectionPrompt): void;
  dismissCandidate(): void;
  beginCountdown(): void;
  cancelCountdown(): void;
  clearError(): void;
  showToast(toast: RecordingToast): void;
  clearToast(): void;
  /** Right before the process exits: polling stopped, the snapshot, candidate and countdown cleared. */
  clearForQuit(): void;
}

export type RecordingStore = StoreApi<RecordingStoreState>;

type RecordingStoreFields = { [K in keyof RecordingStoreState as RecordingStoreState[K] extends (...args: never[]) => unknown ? never : K]: RecordingStoreState[K] };

/** The fields of a store that has seen nothing yet. */
export const INITIAL_RECORDING_FIELDS: RecordingStoreFields = {
  snapshot: null,
  captureState: null,
  starting: false,
  stopping: false,
  discarding: false,
  errorCode: null,
  stopFailed: false,
  candidate: null,
  countdown: null,
  lastToast: null,
};

const ignore = () => {};

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createRecordingStore(deps: RecordingStoreDeps): RecordingStore {
  const { core, service, meetings, uploader } = deps;
  let snapshotSeq = 0;
  let pollTimer: ReturnType<typeof setInterval> | null = null;
  // A core slow to answer gets no second timed poll on top of the one it has not answered yet.
  let timedPollInFlight = false;
  let unsubscribe: (() => void) | null = null;
  let subscribed = false;
  let pauseResumeBusy = false;
  let countdownTimer: ReturnType<typeof setInterval> | null = null;

  const store = createStore<RecordingStoreState>()((set, get) => {
    /** Accepts a snapshot as the store's view of the core. */
    const accept = (snapshot: RecordingSnapshot) => {
      snapshotSeq += 1;
      const live = liveSnapshotOf(snapshot);
      // The polls go on while nothing records: an answer that changes nothing leaves the state as
      // it is, so that the views reading it do not render again twice a second.
      const current = get();
      if (current.captureState === snapshot.state && shallow(current.snapshot, live)) return;
      set({ snapshot: live, captureState: snapshot.state });
    };

    const readSnapshot = () => core.snapshot().catch(() => null);

    const registerMeeting = async (sessionId: string, options: StartOptions) => {
      const recordingMode: RecordingMode = options.detectedPlatform ? 'detected' : 'manual';
      try {
        const meeting = await service.createMeeting({
          client_meeting_id: sessionId,
          ...(options.title ? { title: options.title } : {}),
          source: options.source as MeetingCreate['source'],
          recording_mode: recordingMode,
          entity_id: options.entityId ?? null,
          started_at: new Date(deps.now()).toISOString(),
        });
        if (!meeting?.id) throw Object.assign(new Error('the service answered without a meeting id'), { code: 'meeting_id_missing' });
        for (let attempt = 1; ; attempt += 1) {
          try {
            await core.attachMeeting(sessionId, meeting.id);
            break;
          } catch (error) {
            deps.logDebug('meeting_attach_retry', { attempt, code: bridgeErrorCode(error), message: errorMessage(error) });
            if (attempt === ATTACH_ATTEMPTS) throw error;
          }
        }
        meetings.insertOptimistic({ id: meeting.id, title: options.title ?? null, source: options.source, recordingMode });
        meetings.invalidate(meeting.id);
      } catch (error) {
        // The session stays without a server meeting; the uploader's registration pass creates and
        // attaches it later under the same client meeting id.
        deps.logDebug('meeting_register_failed', { code: service.errorCode(error) ?? bridgeErrorCode(error), message: errorMessage(error) });
      }
    };

    const startCandidate = async (prompt: DetectionPrompt) => {
      set({ errorCode: null });
      await get().start({ title: suggestedMeetingTitle(prompt), source: prompt.source, detectedPlatform: prompt.platform });
      if (get().errorCode !== null) set({ candidate: prompt });
    };

    const stopCountdownTimer = () => {
      if (countdownTimer !== null) clearInterval(countdownTimer);
      countdownTimer = null;
    };

    const cleanupRemoteMeeting = async (meetingId: string, idempotencyKey: string, properties: Record<string, unknown>) => {
      try {
        await service.discardMeeting(meetingId, { idempotency_key: idempotencyKey, reason: 'user_discarded_active_recording' });
        void service.trackEvent('recording_discard_completed', properties);
      } catch {
        // The uploader's tombstone pass repeats the discard with the same key until it is accepted.
        await core.upsertDiscardTombstone(meetingId, idempotencyKey).catch(ignore);
        void service.trackEvent('recording_discard_remote_cleanup_pending', properties);
      }
      meetings.invalidate(meetingId);
    };

    return {
      ...INITIAL_RECORDING_FIELDS,

      async poll() {
        if (!deps.isDesktop() || get().discarding || get().stopping) return;
        const seq = snapshotSeq;
        let snapshot: RecordingSnapshot;
        try {
          snapshot = await core.snapshot();
        } catch {
          return;
        }
        if (seq !== snapshotSeq || get().discarding || get().stopping) return;
        accept(snapshot);
      },

      receiveSnapshot(snapshot) {
        if (get().discarding || get().stopping) return;
        accept(snapshot);
      },

      startPolling() {
        if (!deps.isDesktop() || pollTimer !== null) return;
        if (!subscribed) {
          subscribed = true;
          core
            .onRecordingState((snapshot) => get().receiveSnapshot(snapshot))
            .then((removal) => {
              if (subscribed) unsubscribe = removal;
              else removal();
            }, ignore);
        }
        const timedPoll = () => {
          if (timedPollInFlight) return;
          timedPollInFlight = true;
          void get()
            .poll()
            .then(() => {
              timedPollInFlight = false;
            });
        };
        timedPoll();
        pollTimer = setInterval(timedPoll, POLL_INTERVAL_MS);
      },

      stopPolling() {
        if (pollTimer !== null) clearInterval(pollTimer);
        pollTimer = null;
        subscribed = false;
        unsubscribe?.();
        unsubscribe = null;
      },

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
          await core.setWidgetVisible(true).catch(ignore);
          get().startPolling();
          stopCountdownTimer();
          set({ candidate: null, countdown: null });
          void registerMeeting(sessionId, options);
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
        snapshotSeq += 1;
        set({ stopping: true, stopFailed: false });
        if (keptMeetingId) meetings.markProcessing(keptMeetingId);
        try {
          const summary = await core.stopRecording();
          uploader.kick();
          await core.setWidgetVisible(false).catch(ignore);
          snapshotSeq += 1;
          set({ snapshot: null, captureState: 'idle' });
          const meetingId = summary.meeting_id ?? keptMeetingId;
          if (meetingId) meetings.markProcessing(meetingId);
          return { meetingId, sessionId: kept?.session_id ?? null, durationSeconds: summary.duration_seconds };
        } catch (error) {
          const code = bridgeErrorCode(error);
          const answer = await readSnapshot();
          const stillRunning = code !== 'not_recording' && (answer === null || liveSnapshotOf(answer) !== null);
          snapshotSeq += 1;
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

      async discardActiveRecording(options = {}) {
        if (get().discarding || get().stopping) return 'failed';
        const kept = get().snapshot;
        const meetingId = kept?.meeting_id ?? null;
        const idempotencyKey = deps.randomUuid();
        const properties = {
          source: options.source ?? 'widget',
          was_paused: options.wasPaused ?? kept?.state === 'paused',
          recording_duration_bucket: options.recordingDurationBucket ?? durationBucket(elapsedRecordingSeconds(kept, deps.now())),
          had_uploaded_chunks: (kept?.uploads_done ?? 0) > 0,
        };
        deps.logDebug('recording_discard_begin', properties);
        uploader.stop();
        snapshotSeq += 1;
        set({ discarding: true, errorCode: null, snapshot: null });
        await core.setWidgetVisible(false).catch(ignore);
        try {
          await core.discardRecording();
          snapshotSeq += 1;
          set({ lastToast: 'discarded', captureState: 'idle' });
          deps.logDebug('recording_discard_local_ok', { meetingId: meetingId ?? 'none' });
          if (meetingId) void cleanupRemoteMeeting(meetingId, idempotencyKey, properties);
          else void service.trackEvent('recording_discard_completed', properties);
          return 'ok';
        } catch (error) {
          const code = bridgeErrorCode(error);
          deps.logDebug(`recording_discard_local_failed ${code}`);
          const answer = await readSnapshot();
          snapshotSeq += 1;
          set({ errorCode: code, snapshot: answer ? liveSnapshotOf(answer) : kept, ...(answer ? { captureState: answer.state } : {}) });
          void service.trackEvent('recording_discard_failed', { ...properties, failure_stage: 'local', error_code_safe: code });
          return 'failed';
        } finally {
          set({ discarding: false });
          uploader.start();
        }
      },

      showCandidate(prompt) {
        if (get().snapshot?.state === 'recording') return;
        if (prompt.mode === 'automatic' && prompt.countdownSeconds <= 0) {
          void startCandidate(prompt);
          return;
        }
        set({ candidate: prompt, errorCode: null });
        if (prompt.mode === 'automatic') get().beginCountdown();
      },

      dismissCandidate() {
        const { candidate } = get();
        get().cancelCountdown();
        set({ candidate: null });
        if (candidate && deps.isDesktop()) core.dismissCandidate(candidate.platform).catch(ignore);
      },

      beginCountdown() {
        const { candidate } = get();
        if (!candidate) return;
        if (candidate.countdownSeconds <= 0) {
          void startCandidate(candidate);
          return;
        }
        stopCountdownTimer();
        set({ countdown: candidate.countdownSeconds });
        countdownTimer = setInterval(() => {
          const { countdown, candidate: shown } = get();
          if (countdown === null || countdown <= 1) {
            get().cancelCountdown();
            if (shown) void startCandidate(shown);
          } else {
            set({ countdown: countdown - 1 });
          }
        }, COUNTDOWN_TICK_MS);
      },

      cancelCountdown() {
        stopCountdownTimer();
        set({ countdown: null });
      },

      clearError: () => set({ errorCode: null }),
      showToast: (toast) => set({ lastToast: toast }),
      clearToast: () => set({ lastToast: null }),

      clearForQuit() {
        get().stopPolling();
        stopCountdownTimer();
        set({ snapshot: null, candidate: null, countdown: null });
      },
    };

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
  });
  return store;
}
