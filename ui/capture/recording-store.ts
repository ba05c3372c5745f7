// The page's one container of recording state. It mirrors the core's active recording, is the
// only place that starts, pauses, resumes, stops and discards a recording, and holds the meeting
// detection just announced.
//
// The core pushes "mervalo://recording-state" after every change it makes, so at rest the store
// only listens. It polls every 500 ms while its last known state is live or a stop or discard runs,
// for what the core does not push (levels, chunk counts, the clock of a pause), and all the time
// where it could not subscribe.
//
// Every window has its own instance on the same core. Answers of the core arrive out of order
// with the store's own writes, so each accepted change bumps `snapshotSeq`: a poll that began
// before a start, stop or discard wrote its state is dropped instead of undoing it.
import { shallow } from 'zustand/shallow';
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { MeetingCreate } from '../base/api/records';
import { bridgeErrorCode } from '../base/bridge/errors';
import type { RecordingSnapshot, StartRequest, StopSummary } from '../base/bridge/records';
import { type DurationBucket, durationBucket } from '../base/strings/format';
import { discardOnService, type NewMeeting, registerMeeting, type RegistrationDeps } from './meeting-registration';
import {
  captureStateOf,
  type DetectionPrompt,
  elapsedRecordingSeconds,
  liveSnapshotOf,
  suggestedMeetingTitle,
} from './recording-rules';

export const POLL_INTERVAL_MS = 500;
/** Timed polls skipped while one is unanswered, before that one counts as lost. */
const STALLED_POLL_TICKS = 10;
const COUNTDOWN_TICK_MS = 1_000;
/** States of the core in which a recording is live or still ending. */
const POLLED_STATES = new Set(['recording', 'paused', 'finalizing', 'discarding']);

export type { NewMeeting };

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

/** A discard that came while the session's meeting was being created, for that creation to honour. */
interface DiscardDuringRegistration {
  idempotencyKey: string;
  properties: Record<string, unknown>;
  /** The discard's answer named the meeting and the discard sent it to the service itself. */
  meetingHandled: boolean;
}

export function createRecordingStore(deps: RecordingStoreDeps): RecordingStore {
  const { core, service, meetings, uploader } = deps;
  let snapshotSeq = 0;
  let polling = false;
  let pollTimer: ReturnType<typeof setInterval> | null = null;
  // A core slow to answer gets no second timed poll on top of the one it has not answered yet,
  // unless that one has gone unanswered so long that it will never be.
  let timedPoll: { skipped: number } | null = null;
  // Each subscription has its own number, so that one resolving after polling stopped (or after
  // polling started again) is ended instead of kept.
  let subscription = 0;
  let unsubscribe: (() => void) | null = null;
  let subscribeFailed = false;
  let pauseResumeBusy = false;
  let countdownTimer: ReturnType<typeof setInterval> | null = null;
  // Sessions whose meeting the service is creating right now, and what a discard meanwhile left to do.
  const registering = new Map<string, DiscardDuringRegistration | null>();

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

    const registration: RegistrationDeps = {
      createMeeting: service.createMeeting,
      discardMeeting: service.discardMeeting,
      attachMeeting: core.attachMeeting,
      upsertDiscardTombstone: core.upsertDiscardTombstone,
      randomUuid: deps.randomUuid,
      logDebug: deps.logDebug,
    };

    const registerOnStart = async (sessionId: string, options: StartOptions) => {
      // A recording discarded here while its meeting was being created takes the meeting with it.
      const discardedMeanwhile = async (meetingId: string) => {
        const discard = registering.get(sessionId);
        if (!discard) return false;
        if (!discard.meetingHandled) await cleanupRemoteMeeting(meetingId, discard.idempotencyKey, discard.properties);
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
      const discarded = await discardOnService(registration, meetingId, idempotencyKey);
      void service.trackEvent(discarded ? 'recording_discard_completed' : 'recording_discard_remote_cleanup_pending', properties);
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
        if (!deps.isDesktop() || polling) return;
        polling = true;
        subscribeFailed = false;
        const current = ++subscription;
        core.onRecordingState((snapshot) => get().receiveSnapshot(snapshot)).then(
          (removal) => {
            if (current === subscription) unsubscribe = removal;
            else removal();
          },
          () => {
            if (current !== subscription) return;
            subscribeFailed = true;
            keepTimerInStep();
          },
        );
        pollOnTimer();
        keepTimerInStep();
      },

      stopPolling() {
        polling = false;
        subscription += 1;
        unsubscribe?.();
        unsubscribe = null;
        keepTimerInStep();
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
          registering.set(sessionId, null);
          await core.setWidgetVisible(true).catch(ignore);
          // Polling that already runs sits idle between events: the new recording is read at once.
          if (polling) void get().poll();
          else get().startPolling();
          stopCountdownTimer();
          set({ candidate: null, countdown: null });
          void registerOnStart(sessionId, options);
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
        snapshotSeq += 1;
        set({ discarding: true, errorCode: null, snapshot: null });
        await core.setWidgetVisible(false).catch(ignore);
        try {
          const discarded = await core.discardRecording();
          snapshotSeq += 1;
          set({ lastToast: 'discarded', captureState: 'idle' });
          // The core's answer names a meeting attached after the last snapshot this store saw.
          const meetingId = discarded.meeting_id ?? keptMeetingId;
          deps.logDebug('recording_discard_local_ok', { meetingId: meetingId ?? 'none' });
          if (registering.has(discarded.session_id)) {
            registering.set(discarded.session_id, { idempotencyKey, properties, meetingHandled: meetingId !== null });
          }
          if (meetingId) void cleanupRemoteMeeting(meetingId, idempotencyKey, properties);
          else if (!registering.has(discarded.session_id)) void service.trackEvent('recording_discard_completed', properties);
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

  /** A poll of the timer's, unless the last one is still unanswered and not yet given up on. */
  function pollOnTimer() {
    if (timedPoll !== null && timedPoll.skipped < STALLED_POLL_TICKS) {
      timedPoll.skipped += 1;
      return;
    }
    const mine = { skipped: 0 };
    timedPoll = mine;
    void store
      .getState()
      .poll()
      .finally(() => {
        if (timedPoll === mine) timedPoll = null;
      });
  }

  /** Whether the 500 ms timer should run now; the core pushes every change of an idle engine. */
  const wantsTimer = () => {
    if (!polling) return false;
    if (subscribeFailed) return true;
    const { captureState, stopping, discarding } = store.getState();
    return stopping || discarding || (captureState !== null && POLLED_STATES.has(captureState));
  };

  function keepTimerInStep() {
    if (wantsTimer()) {
      pollTimer ??= setInterval(pollOnTimer, POLL_INTERVAL_MS);
    } else if (pollTimer !== null) {
      clearInterval(pollTimer);
      pollTimer = null;
    }
  }

  store.subscribe(keepTimerInStep);
  return store;
}
