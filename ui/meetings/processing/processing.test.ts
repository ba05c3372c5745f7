import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeFramePorts, plugFakeFramePorts } from '../../capture/testing';
import { type FakeShell, installFakeShell } from '../../base/testing/fake-shell';
import { recordingSnapshot } from '../../base/testing/recording-snapshot';
import { uiStrings } from '../../base/strings/ui-strings';
import { captureApi } from '../../capture';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import { clearAllFinalizeRejections, finalizeRejectionOf } from '../cache/finalize-rejections';
import { forceFailureOf, forceMeetingProcessing } from './force-processing';
import { failureTexts, stepStates } from './processing-steps';
import { nextPollDelay } from './processing-status-query';

const MEETING = '0b7e4c5a-1d2f-4a3b-8c9d-0e1f2a3b4c5d';
const SESSION = '6f1c2b1e-8a43-4c1e-9d7a-2b5f0e3c4d11';

describe('processing steps', () => {
  it.each([
    { status: 'recording', states: ['active', 'waiting', 'waiting', 'waiting', 'waiting'] },
    { status: 'finalizing', states: ['active', 'waiting', 'waiting', 'waiting', 'waiting'] },
    { status: 'queued', states: ['active', 'waiting', 'waiting', 'waiting', 'waiting'] },
    { status: 'transcribing', states: ['done', 'active', 'waiting', 'waiting', 'waiting'] },
    { status: 'indexing', states: ['done', 'done', 'done', 'done', 'active'] },
    { status: 'ready', states: ['done', 'done', 'done', 'done', 'done'] },
    { status: 'failed', states: ['waiting', 'waiting', 'waiting', 'waiting', 'waiting'] },
    { status: 'deleted', states: ['active', 'waiting', 'waiting', 'waiting', 'waiting'] },
    { status: undefined, states: ['active', 'waiting', 'waiting', 'waiting', 'waiting'] },
  ])('$status', ({ status, states }) => {
    expect(stepStates(status)).toEqual(states);
  });
});

describe('failure texts', () => {
  const { errors, errorDetails } = uiStrings.processing;
  it.each([
    { why: 'a known code offers a retry', code: 'transcription_failed', server: 'x', message: errors.transcription_failed, explanation: errorDetails.transcription_failed, retry: true },
    { why: 'nothing to process: no retry', code: 'no_audio', server: null, message: errors.no_audio, explanation: errorDetails.no_audio, retry: false },
    { why: 'the cloud copy expired', code: 'audio_expired', server: null, message: errors.audio_expired, explanation: errorDetails.audio_expired, retry: false },
    { why: 'nothing arrived', code: 'recording_not_received', server: null, message: errors.recording_not_received, explanation: errorDetails.recording_not_received, retry: false },
    { why: 'an unlisted code takes the server text', code: 'gpu_melted', server: 'השרת נפל', message: 'השרת נפל', explanation: errorDetails.internal_error, retry: true },
    { why: 'no code and no text', code: null, server: null, message: errors.internal_error, explanation: errorDetails.internal_error, retry: true },
  ])('$why', ({ code, server, message, explanation, retry }) => {
    expect(failureTexts(code, server)).toEqual({ message, explanation, retryOffered: retry });
  });
});

describe('the status poll', () => {
  const status = (value: string) => ({ status: value, stage: null, error_code: null, error_message_user: null, uploads_verified: 0, uploads_total: 0 }) as never;
  it.each([
    { why: 'in flight', data: status('transcribing'), error: null, delay: 3000 },
    { why: 'ready', data: status('ready'), error: null, delay: false },
    { why: 'failed', data: status('failed'), error: null, delay: false },
    { why: 'gone', data: undefined, error: new ApiError('not_found', 400, false), delay: false },
    { why: 'another failure polls on', data: undefined, error: new ApiError('offline', 0, true), delay: 3000 },
  ])('$why', ({ data, error, delay }) => {
    expect(nextPollDelay(MEETING, data, error)).toBe(delay);
  });
});

interface CoreAnswers {
  snapshot?: unknown;
  recoverable?: unknown[];
  nudge?: string;
  pending?: unknown[] | 'fails';
  localAudio?: unknown[] | 'fails';
}

const pendingEntry = { session_id: SESSION, meeting_id: MEETING, ended_at: '2026-12-16T11:00:00Z', duration_seconds: 600, recovered: false, attempt_count: 2, expected_chunks: [] };
const recoverable = { session: { id: SESSION, server_meeting_id: MEETING, state: 'interrupted', title: '', source: 'manual', entity_id: null, started_monotonic_ns: 0, started_wall_time: '', ended_wall_time: null, recovered: false }, chunks: [], valid_chunks: 3, corrupt_chunks: 0, duration_seconds: 24, channels: ['mixed'] };

describe('forceMeetingProcessing', () => {
  let shell: FakeShell;
  let ports: FakeFramePorts;
  beforeEach(() => {
    shell = installFakeShell('main');
    ports = plugFakeFramePorts();
    clearAllFinalizeRejections();
  });
  afterEach(() => {
    shell.uninstall();
    ports.restore();
    vi.restoreAllMocks();
  });

  function answer(core: CoreAnswers) {
    shell.answer('recording_snapshot', core.snapshot ?? recordingSnapshot({ state: 'idle', session_id: null }));
    shell.answer('find_recoverable_sessions', core.recoverable ?? []);
    shell.answer('recover_session', 3);
    shell.answer('nudge_meeting_processing', core.nudge ?? 'noop');
    if (core.pending === 'fails') shell.fail('pending_finalizations', 'database');
    else shell.answer('pending_finalizations', core.pending ?? []);
    if (core.localAudio === 'fails') shell.fail('local_audio_for_meeting', 'database');
    else shell.answer('local_audio_for_meeting', core.localAudio ?? []);
  }

  const outcomeOf = (run: Promise<void>) =>
    run.then(
      () => 'resolved',
      (error: unknown) => forceFailureOf(error) ?? (error instanceof ApiError ? `api:${error.code}` : 'other'),
    );

  it.each([
    { why: 'the live recording in this window is stopped', page: true, core: {}, finalize: null, outcome: 'resolved', commands: [], finalized: false },
    { why: 'the core records it: stopped through the store', page: false, core: { snapshot: recordingSnapshot({ meeting_id: MEETING }) }, finalize: null, outcome: 'resolved', commands: ['recording_snapshot'], finalized: false },
    { why: 'an interrupted session is recovered', page: false, core: { recoverable: [recoverable] }, finalize: null, outcome: 'resolved', commands: ['recover_session'], finalized: false },
    { why: 'a pending finalisation is sent', page: false, core: { nudge: 'noop', pending: [pendingEntry] }, finalize: 'ok', outcome: 'resolved', commands: ['nudge_meeting_processing', 'mark_finalization_result'], finalized: true },
    { why: 'the server no longer knows it: done', page: false, core: { pending: [pendingEntry] }, finalize: new ApiError('not_found', 404, false), outcome: 'resolved', commands: ['mark_finalization_result'], finalized: true },
    { why: 'too long: the refusal is remembered', page: false, core: { pending: [pendingEntry] }, finalize: new ApiError('meeting_too_long', 400, false), outcome: 'api:meeting_too_long', commands: ['mark_finalization_result'], finalized: true },
    { why: 'the nudge did something: the uploader finishes', page: false, core: { nudge: 'nudged' }, finalize: null, outcome: 'resolved', commands: ['nudge_meeting_processing'], finalized: false },
    { why: 'nothing here at all', page: false, core: {}, finalize: null, outcome: 'no_local_session', commands: ['local_audio_for_meeting'], finalized: false },
    { why: 'chunks still here: the recording is finishing', page: false, core: { localAudio: [{}] }, finalize: null, outcome: 'recording_finishing', commands: [], finalized: false },
    { why: 'the core cannot list chunks: counts as work', page: false, core: { localAudio: 'fails' as const }, finalize: null, outcome: 'recording_finishing', commands: [], finalized: false },
    { why: 'the pending list fails', page: false, core: { pending: 'fails' as const }, finalize: null, outcome: 'other', commands: [], finalized: false },
  ])('$why', async ({ page, core, finalize, outcome, commands, finalized }) => {
    answer(core);
    if (page) ports.recording.setState({ snapshot: recordingSnapshot({ meeting_id: MEETING }) });
    const stop = vi.fn(async () => ({ meetingId: MEETING, sessionId: SESSION, durationSeconds: 60 }));
    ports.recording.setState({ stop });
    const sent = vi.spyOn(captureApi, 'finalizeMeeting').mockImplementation(async () => {
      if (finalize instanceof ApiError) throw finalize;
      return { meeting_id: MEETING, status: 'finalizing', job_id: 'j', already_finalized: false };
    });

    expect(await outcomeOf(forceMeetingProcessing(MEETING, 'recording'))).toBe(outcome);
    expect(shell.commands()).toEqual(expect.arrayContaining(commands));
    expect(sent.mock.calls.length > 0).toBe(finalized);
    if (finalized) expect(sent.mock.calls[0]![1]).toMatchObject({ idempotency_key: `finalize:${SESSION}`, duration_seconds: 600 });
    const snapshotStopped = page || (core as CoreAnswers).snapshot !== undefined;
    expect(stop.mock.calls.length > 0).toBe(snapshotStopped);
    expect(finalizeRejectionOf(MEETING)).toBe(outcome === 'api:meeting_too_long' ? 'meeting_too_long' : null);
  });

  it('a failed stop of the live recording fails as stop_failed', async () => {
    ports.recording.setState({ snapshot: recordingSnapshot({ meeting_id: MEETING, state: 'paused' }), stop: vi.fn(async () => null) });
    expect(await outcomeOf(forceMeetingProcessing(MEETING, 'recording'))).toBe('stop_failed');
  });

  it('a failed meeting is retried on the service', async () => {
    const retry = vi.spyOn(meetingsApi, 'retryMeeting').mockResolvedValue(undefined);
    await forceMeetingProcessing(MEETING, 'failed');
    expect(retry).toHaveBeenCalledWith(MEETING);
    expect(shell.commands()).toEqual([]);
  });

  it('outside the desktop there is no local session', async () => {
    shell.uninstall();
    expect(await outcomeOf(forceMeetingProcessing(MEETING, 'recording'))).toBe('no_local_session');
  });
});
