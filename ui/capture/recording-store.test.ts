import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RecordingSnapshot, StartRequest, StopSummary } from '../base/bridge/records';
import { recordingSnapshot } from '../base/testing/recording-snapshot';
import { captureStateOf, type DetectionPrompt } from './recording-rules';
import { createRecordingStore, type RecordingStore, type RecordingStoreDeps } from './recording-store';

const SESSION_ID = '6f1c2b1e-8a43-4c1e-9d7a-2b5f0e3c4d11';
const MEETING_ID = '0b7d3a52-1f6e-4c8a-8f3b-5d2e9a1c7b44';
const KEY = '1c9e4d2a-5b7f-4e3c-9a8d-6f2b1e0c7d55';

const failure = (code: string) => Object.assign(new Error(code), { code, hint: null });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function summary(fields: Partial<StopSummary> = {}): StopSummary {
  return { session_id: SESSION_ID, meeting_id: MEETING_ID, duration_seconds: 61, chunk_count: 16, left_for_recovery: false, upload_handoff: null, ...fields };
}

/** The store over fake parts; each test changes what the parts answer. */
function setUp() {
  const core = {
    snapshot: vi.fn(async (): Promise<RecordingSnapshot> => recordingSnapshot()),
    getSetting: vi.fn(async (key: string) => (key === 'audio.microphone' ? 'USB Mic' : null)),
    startRecording: vi.fn(async (_request: StartRequest) => SESSION_ID),
    attachMeeting: vi.fn(async () => null),
    setWidgetVisible: vi.fn(async () => null),
    pauseRecording: vi.fn(async () => null),
    resumeRecording: vi.fn(async () => null),
    stopRecording: vi.fn(async () => summary()),
    discardRecording: vi.fn(async () => summary()),
    upsertDiscardTombstone: vi.fn(async () => null),
    dismissCandidate: vi.fn(async () => null),
    onRecordingState: vi.fn(async (_listener: (snapshot: RecordingSnapshot) => void) => () => {}),
  };
  const deps: RecordingStoreDeps = {
    core,
    service: {
      createMeeting: vi.fn(async () => ({ id: MEETING_ID })),
      discardMeeting: vi.fn(async () => null),
      trackEvent: vi.fn(async () => {}),
      errorCode: () => null,
    },
    meetings: { markProcessing: vi.fn(), insertOptimistic: vi.fn(), invalidate: vi.fn() },
    uploader: { start: vi.fn(), stop: vi.fn(), kick: vi.fn() },
    logDebug: vi.fn(),
    isDesktop: () => true,
    randomUuid: () => KEY,
    now: () => Date.parse('2026-12-16T10:01:00Z'),
  };
  const store = createRecordingStore(deps);
  return { store, core, deps };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const view = (store: RecordingStore) => captureStateOf(store.getState());

let parts: ReturnType<typeof setUp>;
beforeEach(() => {
  parts = setUp();
});
afterEach(() => {
  parts.store.getState().stopPolling();
  vi.useRealTimers();
});

describe('taking in snapshots', () => {
  it('drops a poll answer that was on its way when a stop began', async () => {
    const { store, core } = parts;
    await store.getState().poll();
    const late = deferred<RecordingSnapshot>();
    core.snapshot.mockReturnValueOnce(late.promise);
    const polling = store.getState().poll();
    const stopped = deferred<StopSummary>();
    core.stopRecording.mockReturnValueOnce(stopped.promise);
    const stopping = store.getState().stop();
    late.resolve(recordingSnapshot());
    await polling;
    expect(view(store)).toBe('saving');
    stopped.resolve(summary());
    await stopping;
    expect(view(store)).toBe('idle');
  });

  it('drops a poll answer that a newer pushed snapshot overtook', async () => {
    const { store, core } = parts;
    const late = deferred<RecordingSnapshot>();
    core.snapshot.mockReturnValueOnce(late.promise);
    const polling = store.getState().poll();
    store.getState().receiveSnapshot(recordingSnapshot({ state: 'paused' }));
    late.resolve(recordingSnapshot({ state: 'recording' }));
    await polling;
    expect(store.getState().snapshot?.state).toBe('paused');
  });

  it('keeps only live snapshots but remembers every state', async () => {
    const { store, core } = parts;
    core.snapshot.mockResolvedValueOnce(recordingSnapshot({ state: 'finalizing' }));
    await store.getState().poll();
    expect(store.getState()).toMatchObject({ snapshot: null, captureState: 'finalizing' });
    expect(view(store)).toBe('saving');
  });

  it('tells its views only of answers that change what they show', async () => {
    const { store, core } = parts;
    const changes = vi.fn();
    store.subscribe(changes);
    core.snapshot.mockResolvedValue(recordingSnapshot({ state: 'idle' }));
    await store.getState().poll();
    await store.getState().poll();
    expect(changes).toHaveBeenCalledTimes(1);

    core.snapshot.mockResolvedValue(recordingSnapshot({ microphone_level: 0.25 }));
    await store.getState().poll();
    await store.getState().poll();
    core.snapshot.mockResolvedValue(recordingSnapshot({ microphone_level: 0.5 }));
    await store.getState().poll();
    expect(changes).toHaveBeenCalledTimes(3);
    expect(store.getState().snapshot?.microphone_level).toBe(0.5);
  });

  it('asks again only once the core answered the last timed poll', async () => {
    vi.useFakeTimers();
    const { store, core } = parts;
    const slow = deferred<RecordingSnapshot>();
    core.snapshot.mockReturnValueOnce(slow.promise);
    store.getState().startPolling();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(core.snapshot).toHaveBeenCalledTimes(1);
    slow.resolve(recordingSnapshot());
    await vi.advanceTimersByTimeAsync(500);
    expect(core.snapshot).toHaveBeenCalledTimes(2);
  });

  it('ignores pushed snapshots while a discard runs', async () => {
    const { store, core } = parts;
    await store.getState().poll();
    const discarded = deferred<StopSummary>();
    core.discardRecording.mockReturnValueOnce(discarded.promise);
    const discarding = store.getState().discardActiveRecording();
    store.getState().receiveSnapshot(recordingSnapshot());
    expect(store.getState().snapshot).toBeNull();
    discarded.resolve(summary());
    await discarding;
  });
});

describe('polling', () => {
  /** The store's listener of "mervalo://recording-state", once it subscribed. */
  const pushed = () => {
    const listener = parts.core.onRecordingState.mock.lastCall?.[0];
    if (!listener) throw new Error('the store did not subscribe');
    return listener;
  };
  const callsDuring = async (ms: number) => {
    const before = parts.core.snapshot.mock.calls.length;
    await vi.advanceTimersByTimeAsync(ms);
    return parts.core.snapshot.mock.calls.length - before;
  };

  it.each([
    ['started here', async () => void (await parts.store.getState().start({ source: 'manual' }))],
    ['started from another window or the tray', async () => pushed()(recordingSnapshot())],
  ])('makes no call at rest and polls every 500 ms once a recording is live (%s)', async (_how, goLive) => {
    vi.useFakeTimers();
    const { store, core } = parts;
    core.snapshot.mockResolvedValue(recordingSnapshot({ state: 'idle', session_id: null }));
    store.getState().startPolling();
    await vi.advanceTimersByTimeAsync(0);
    expect(core.snapshot).toHaveBeenCalledTimes(1);
    expect(await callsDuring(10_000)).toBe(0);

    core.snapshot.mockResolvedValue(recordingSnapshot());
    await goLive();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().captureState).toBe('recording');
    expect(await callsDuring(2_000)).toBeGreaterThanOrEqual(4);

    pushed()(recordingSnapshot({ state: 'finalizing' }));
    expect(await callsDuring(1_000)).toBe(2);
    core.snapshot.mockResolvedValue(recordingSnapshot({ state: 'idle', session_id: null }));
    pushed()(recordingSnapshot({ state: 'idle', session_id: null }));
    await vi.advanceTimersByTimeAsync(500);
    expect(await callsDuring(10_000)).toBe(0);
  });

  it('polls all the time where it cannot subscribe', async () => {
    vi.useFakeTimers();
    const { store, core } = parts;
    core.onRecordingState.mockRejectedValueOnce(new Error('no events here'));
    core.snapshot.mockResolvedValue(recordingSnapshot({ state: 'idle', session_id: null }));
    store.getState().startPolling();
    expect(await callsDuring(2_000)).toBe(4);
    store.getState().stopPolling();
    expect(await callsDuring(2_000)).toBe(0);
  });

  it('asks again when a poll has gone unanswered for good', async () => {
    vi.useFakeTimers();
    const { store, core } = parts;
    store.getState().startPolling();
    await vi.advanceTimersByTimeAsync(0);
    core.snapshot.mockReturnValueOnce(new Promise(() => {}));
    expect(await callsDuring(3_000)).toBe(1);
    expect(await callsDuring(5_000)).toBeGreaterThanOrEqual(1);
    expect(await callsDuring(2_000)).toBe(4);
  });

  it('keeps no subscription when polling stops and starts again before subscribing settled', async () => {
    const { store, core } = parts;
    const subscriptions = [deferred<() => void>(), deferred<() => void>()];
    const removals = [vi.fn(), vi.fn()];
    core.onRecordingState.mockReturnValueOnce(subscriptions[0]!.promise).mockReturnValueOnce(subscriptions[1]!.promise);
    store.getState().startPolling();
    store.getState().stopPolling();
    store.getState().startPolling();
    subscriptions[1]!.resolve(removals[1]!);
    subscriptions[0]!.resolve(removals[0]!);
    await flush();
    expect(removals[0]).toHaveBeenCalledTimes(1);
    store.getState().stopPolling();
    expect(removals[1]).toHaveBeenCalledTimes(1);
  });
});

describe('starting', () => {
  it('starts once when asked twice, with the chosen devices, and shows the widget', async () => {
    const { store, core } = parts;
    await Promise.all([store.getState().start({ source: 'manual', title: 'Weekly' }), store.getState().start({ source: 'manual' })]);
    expect(core.startRecording).toHaveBeenCalledTimes(1);
    expect(core.startRecording).toHaveBeenCalledWith({
      title: 'Weekly',
      source: 'manual',
      entity_id: null,
      microphone_device_id: 'USB Mic',
      output_device_id: null,
      detected_platform: null,
    });
    expect(core.setWidgetVisible).toHaveBeenCalledWith(true);
    expect(store.getState()).toMatchObject({ starting: false, errorCode: null });
  });

  it('leaves an absent title out of the request', async () => {
    const { store, core } = parts;
    await store.getState().start({ source: 'manual' });
    expect(core.startRecording.mock.lastCall?.[0]).not.toHaveProperty('title');
  });

  it('keeps the widget hidden and the code when the core refuses', async () => {
    const { store, core } = parts;
    core.startRecording.mockRejectedValueOnce(failure('already_recording'));
    await store.getState().start({ source: 'manual' });
    expect(core.setWidgetVisible).not.toHaveBeenCalled();
    expect(store.getState()).toMatchObject({ starting: false, errorCode: 'already_recording' });
  });

  it('creates the meeting and attaches it in the background', async () => {
    const { store, core, deps } = parts;
    await store.getState().start({ source: 'zoom', title: 'Weekly', detectedPlatform: 'zoom' });
    await flush();
    expect(deps.service.createMeeting).toHaveBeenCalledWith({
      client_meeting_id: SESSION_ID,
      title: 'Weekly',
      source: 'zoom',
      recording_mode: 'detected',
      entity_id: null,
      started_at: '2026-12-16T10:01:00.000Z',
    });
    expect(core.attachMeeting).toHaveBeenCalledWith(SESSION_ID, MEETING_ID);
    expect(deps.meetings.insertOptimistic).toHaveBeenCalledWith({ id: MEETING_ID, title: 'Weekly', source: 'zoom', recordingMode: 'detected' });
  });

  it('gives up attaching after three tries and leaves the session to the uploader', async () => {
    const { store, core, deps } = parts;
    core.attachMeeting.mockRejectedValue(failure('database_failure'));
    await store.getState().start({ source: 'manual' });
    await flush();
    expect(core.attachMeeting).toHaveBeenCalledTimes(3);
    expect(deps.logDebug).toHaveBeenCalledWith('meeting_attach_retry', expect.objectContaining({ attempt: 3, code: 'database_failure' }));
    expect(deps.logDebug).toHaveBeenCalledWith('meeting_register_failed', expect.objectContaining({ code: 'database_failure' }));
    expect(deps.meetings.insertOptimistic).not.toHaveBeenCalled();
  });

  it('counts a meeting without an id as a failed registration', async () => {
    const { store, core, deps } = parts;
    vi.mocked(deps.service.createMeeting).mockResolvedValueOnce({});
    await store.getState().start({ source: 'manual' });
    await flush();
    expect(core.attachMeeting).not.toHaveBeenCalled();
    expect(deps.logDebug).toHaveBeenCalledWith('meeting_register_failed', expect.objectContaining({ code: 'meeting_id_missing' }));
  });
});

describe('stopping', () => {
  it('hands the stop to the uploader and hides the widget', async () => {
    const { store, core, deps } = parts;
    await store.getState().poll();
    const outcome = await store.getState().stop();
    expect(outcome).toEqual({ meetingId: MEETING_ID, sessionId: SESSION_ID, durationSeconds: 61 });
    expect(deps.uploader.kick).toHaveBeenCalled();
    expect(core.setWidgetVisible).toHaveBeenCalledWith(false);
    expect(deps.meetings.markProcessing).toHaveBeenCalledWith(MEETING_ID);
    expect(store.getState()).toMatchObject({ snapshot: null, captureState: 'idle', stopping: false });
  });

  it.each<{ why: string; code: string; reread: RecordingSnapshot | 'fails'; running: boolean; captureState: string }>([
    { why: 'nothing recorded', code: 'not_recording', reread: recordingSnapshot({ state: 'idle' }), running: false, captureState: 'idle' },
    { why: 'the core still records', code: 'invalid_state', reread: recordingSnapshot({ elapsed_seconds: 99 }), running: true, captureState: 'recording' },
    { why: 'the core cannot be asked again', code: 'internal', reread: 'fails', running: true, captureState: 'recording' },
    { why: 'another window stopped it', code: 'invalid_state', reread: recordingSnapshot({ state: 'idle' }), running: false, captureState: 'idle' },
    { why: 'the core is finalising', code: 'storage_failure', reread: recordingSnapshot({ state: 'finalizing' }), running: false, captureState: 'finalizing' },
  ])('a failed stop when $why', async ({ code, reread, running, captureState }) => {
    const { store, core } = parts;
    await store.getState().poll();
    const before = store.getState().snapshot;
    core.stopRecording.mockRejectedValueOnce(failure(code));
    if (reread === 'fails') core.snapshot.mockRejectedValueOnce(failure('internal'));
    else core.snapshot.mockResolvedValueOnce(reread);
    expect(await store.getState().stop()).toBeNull();
    const state = store.getState();
    expect(state).toMatchObject({ stopping: false, stopFailed: running, errorCode: running ? code : null, captureState });
    if (!running) expect(state.snapshot).toBeNull();
    else expect(state.snapshot).toEqual(reread === 'fails' ? before : reread);
  });

  it('may be tried again after a failure', async () => {
    const { store, core } = parts;
    await store.getState().poll();
    core.stopRecording.mockRejectedValueOnce(failure('invalid_state'));
    await store.getState().stop();
    expect(await store.getState().stop()).not.toBeNull();
    expect(store.getState()).toMatchObject({ stopFailed: false, snapshot: null });
  });

  it('does nothing while a stop already runs', async () => {
    const { store, core } = parts;
    await store.getState().poll();
    const first = store.getState().stop();
    expect(await store.getState().stop()).toBeNull();
    await first;
    expect(core.stopRecording).toHaveBeenCalledTimes(1);
  });
});

describe('discarding', () => {
  beforeEach(async () => {
    parts.core.snapshot.mockResolvedValue(recordingSnapshot({ meeting_id: MEETING_ID, uploads_done: 2 }));
    await parts.store.getState().poll();
  });

  it('hides the widget first and tells the service with the key', async () => {
    const { store, core, deps } = parts;
    expect(await store.getState().discardActiveRecording({ source: 'indicator', wasPaused: false, recordingDurationBucket: '1_5m' })).toBe('ok');
    await flush();
    expect(core.setWidgetVisible.mock.invocationCallOrder[0]).toBeLessThan(core.discardRecording.mock.invocationCallOrder[0] ?? 0);
    expect(deps.service.discardMeeting).toHaveBeenCalledWith(MEETING_ID, { idempotency_key: KEY, reason: 'user_discarded_active_recording' });
    expect(core.upsertDiscardTombstone).not.toHaveBeenCalled();
    expect(deps.service.trackEvent).toHaveBeenCalledWith('recording_discard_completed', {
      source: 'indicator',
      was_paused: false,
      recording_duration_bucket: '1_5m',
      had_uploaded_chunks: true,
    });
    expect(store.getState()).toMatchObject({ lastToast: 'discarded', captureState: 'idle', discarding: false });
    expect(deps.uploader.stop).toHaveBeenCalled();
    expect(deps.uploader.start).toHaveBeenCalled();
  });

  it('leaves a tombstone with the same key when the service cannot be reached', async () => {
    const { store, core, deps } = parts;
    vi.mocked(deps.service.discardMeeting).mockRejectedValueOnce(new Error('offline'));
    await store.getState().discardActiveRecording();
    await flush();
    expect(core.upsertDiscardTombstone).toHaveBeenCalledWith(MEETING_ID, KEY);
    expect(deps.service.trackEvent).toHaveBeenCalledWith('recording_discard_remote_cleanup_pending', expect.anything());
    expect(deps.meetings.invalidate).toHaveBeenCalledWith(MEETING_ID);
  });

  it('sends nothing to the service for a session that never got a meeting', async () => {
    const { store, core, deps } = parts;
    core.snapshot.mockResolvedValue(recordingSnapshot({ meeting_id: null }));
    core.discardRecording.mockResolvedValueOnce(summary({ meeting_id: null }));
    await store.getState().poll();
    await store.getState().discardActiveRecording();
    await flush();
    expect(deps.service.discardMeeting).not.toHaveBeenCalled();
    expect(core.upsertDiscardTombstone).not.toHaveBeenCalled();
  });

  it('keeps the recording when the core cannot discard it', async () => {
    const { store, core, deps } = parts;
    core.discardRecording.mockRejectedValueOnce(failure('storage_failure'));
    expect(await store.getState().discardActiveRecording()).toBe('failed');
    expect(store.getState()).toMatchObject({ errorCode: 'storage_failure', discarding: false, captureState: 'recording' });
    expect(store.getState().snapshot).not.toBeNull();
    expect(deps.service.discardMeeting).not.toHaveBeenCalled();
    expect(deps.uploader.start).toHaveBeenCalled();
  });
});

describe('detected meetings', () => {
  const prompt = (fields: Partial<DetectionPrompt> = {}): DetectionPrompt => ({
    platform: 'zoom',
    displayName: 'Zoom',
    source: 'zoom',
    suggestedTitle: 'Zoom Meeting',
    mode: 'ask',
    countdownSeconds: 0,
    ...fields,
  });

  it('starts an automatic meeting at once, under its suggested name', async () => {
    const { store, core } = parts;
    store.getState().showCandidate(prompt({ mode: 'automatic' }));
    await flush();
    expect(core.startRecording).toHaveBeenCalledWith(expect.objectContaining({ title: 'פגישת Zoom', source: 'zoom', detected_platform: 'zoom' }));
    expect(store.getState().candidate).toBeNull();
  });

  it('shows an automatic meeting whose start failed, with the failure', async () => {
    const { store, core } = parts;
    core.startRecording.mockRejectedValueOnce(failure('disk_full'));
    store.getState().showCandidate(prompt({ mode: 'automatic' }));
    await flush();
    expect(store.getState()).toMatchObject({ candidate: expect.objectContaining({ platform: 'zoom' }), errorCode: 'disk_full' });
  });

  it('counts a countdown down and starts after it', async () => {
    vi.useFakeTimers();
    const { store, core } = parts;
    store.getState().showCandidate(prompt({ mode: 'automatic', countdownSeconds: 3 }));
    expect(store.getState().countdown).toBe(3);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(store.getState().countdown).toBe(1);
    expect(core.startRecording).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(core.startRecording).toHaveBeenCalledTimes(1);
  });

  it('starts nothing once the candidate is dismissed during the countdown', async () => {
    vi.useFakeTimers();
    const { store, core } = parts;
    store.getState().showCandidate(prompt({ mode: 'automatic', countdownSeconds: 3 }));
    await vi.advanceTimersByTimeAsync(1_000);
    store.getState().dismissCandidate();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(core.startRecording).not.toHaveBeenCalled();
    expect(core.dismissCandidate).toHaveBeenCalledWith('zoom');
    expect(store.getState()).toMatchObject({ candidate: null, countdown: null });
  });

  it('ignores a detection while a recording runs', async () => {
    const { store } = parts;
    await store.getState().poll();
    store.getState().showCandidate(prompt());
    expect(store.getState().candidate).toBeNull();
  });
});

describe('pause and resume', () => {
  it('pause asks the core and reads the state again', async () => {
    const { store, core } = parts;
    await store.getState().poll();
    core.snapshot.mockResolvedValueOnce(recordingSnapshot({ state: 'paused' }));
    await store.getState().pause();
    expect(core.pauseRecording).toHaveBeenCalledTimes(1);
    expect(store.getState().snapshot?.state).toBe('paused');
  });

  it('keeps a refusal\'s code and nothing runs twice at once', async () => {
    const { store, core } = parts;
    await store.getState().poll();
    core.resumeRecording.mockRejectedValueOnce(failure('invalid_state'));
    await Promise.all([store.getState().resume(), store.getState().resume()]);
    expect(core.resumeRecording).toHaveBeenCalledTimes(1);
    expect(store.getState().errorCode).toBe('invalid_state');
  });

  it('does nothing while no recording is live', async () => {
    const { store, core } = parts;
    await store.getState().pause();
    expect(core.pauseRecording).not.toHaveBeenCalled();
  });
});
