import { afterEach, beforeEach, describe, expect, it, type Mock, vi } from 'vitest';
import { ApiError } from '../base/api/api-error';
import type { SignedChunkUpload } from '../base/api/records';
import type { FrameUploader } from './uploader-port';
import type { PendingFinalization, PendingUpload } from '../base/bridge/records';
import { type FakeShell, installFakeShell, type PostedMessage } from '../base/testing/fake-shell';
import { clearAllFinalizeRejections, finalizeRejectionOf } from '../meetings';
import type { NewMeeting } from './meeting-registration';
import { isRelayFirst, resetRelayFirst } from './upload-relay';
import { UPLOAD_PIECE_BYTES } from './chunk-send';
import { tombstoneDelaySeconds } from './upload-tombstones';
import { BUSY_INTERVAL_MS, createUploader, IDLE_INTERVAL_MS, type UploaderService } from './uploader';

const reports = vi.hoisted(() => [] as unknown[][]);
vi.mock('../reports/client-errors', () => ({ reportClientErrorOnce: (...report: unknown[]) => reports.push(report) }));
const signedIn = vi.hoisted(() => ({ userId: 'user-alice' as string | null }));
vi.mock('../base/api/auth-client', () => ({
  currentAccessToken: async () => 'access-token',
  currentSession: async () => (signedIn.userId === null ? null : { user: { id: signedIn.userId } }),
}));

const MEETING_A = '11111111-1111-4111-8111-111111111111';
const MEETING_B = '22222222-2222-4222-8222-222222222222';
const SESSION = '33333333-3333-4333-8333-333333333333';
const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

const ALICE = 'user-alice';
const BOB = 'user-bob';
const offline = () => new ApiError('offline', 0, true);
const transport = () => new ApiError('transport_failure', 503, true);

function row(sequence: number, meetingId = MEETING_A, size = 3): PendingUpload {
  return {
    queue_id: uuid(100 + sequence),
    chunk_id: uuid(200 + sequence),
    meeting_id: meetingId,
    channel: 'microphone',
    sequence,
    sha256: `hash-${sequence}`,
    size_bytes: size,
    duration_ms: 8000,
    start_ms: sequence * 8000,
    attempt_count: 2,
  };
}

const finalization = (meetingId = MEETING_A): PendingFinalization => ({
  session_id: SESSION,
  meeting_id: meetingId,
  ended_at: '2026-01-01T10:00:00Z',
  duration_seconds: 30,
  recovered: false,
  attempt_count: 1,
  expected_chunks: [{ channel: 'microphone', sequence: 0, sha256: 'hash-0' }],
});

const registration = (source = 'manual') => ({
  session: { id: SESSION, server_meeting_id: null, state: 'finalized', title: '', source, entity_id: null, started_monotonic_ns: 0, started_wall_time: '2026-01-01T09:59:30Z', ended_wall_time: null, recovered: false },
  attempt_count: 0,
});

/** The core's queues, each answered once and then empty, as marks would make them not due. */
interface Queues {
  registrations: unknown[];
  tombstones: unknown[];
  uploads: PendingUpload[];
  finalizations: PendingFinalization[];
}

let shell: FakeShell;
let queues: Queues;
let chunkBytes: Map<string, number>;
let service: { [K in keyof UploaderService]: ReturnType<typeof vi.fn> };
let uploader: FrameUploader;
let registered: Mock<(meeting: NewMeeting) => void>;

const slotFor = (meetingId: string) => (item: { channel: string; sequence: number }): SignedChunkUpload => ({
  upload_id: uuid(300 + item.sequence),
  channel: item.channel as SignedChunkUpload['channel'],
  sequence: item.sequence,
  object_key: `${meetingId}/${item.sequence}`,
  upload_url: `https://storage.test/${item.sequence}`,
  method: 'PUT',
  headers: { 'content-type': 'audio/ogg' },
  expires_at: '2026-01-01T11:00:00Z',
});

const sent = (cmd: string): PostedMessage[] => shell.posted.filter((message) => message.cmd === cmd);
const ticks = () => sent('pending_uploads').length;
const marks = () => sent('mark_upload_result').map(({ args }) => ({ queueId: args.queueId, success: args.success, error: args.error }));

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  reports.length = 0;
  resetRelayFirst();
  clearAllFinalizeRejections();
  shell = installFakeShell('main');
  queues = { registrations: [], tombstones: [], uploads: [], finalizations: [] };
  chunkBytes = new Map();
  const drain = (name: keyof Queues) => () => queues[name].splice(0);
  shell.answer('pending_meeting_registrations', drain('registrations'));
  shell.answer('pending_discard_tombstones', drain('tombstones'));
  shell.answer('pending_uploads', drain('uploads'));
  shell.answer('pending_finalizations', drain('finalizations'));
  shell.answer('unsent_recordings', 0);
  shell.answer('read_chunk', ({ args }: PostedMessage) => btoa('x'.repeat(chunkBytes.get(String(args.chunkId)) ?? 3)));
  shell.answer('begin_http_upload_buffer', 'buffer-1');
  shell.answer('http_put_upload_buffer', { status: 200, headers: {}, body: '' });
  service = {
    createMeeting: vi.fn(async () => ({ id: MEETING_A })),
    discardMeeting: vi.fn(async () => undefined),
    signChunks: vi.fn(async (meetingId: string, items: { channel: string; sequence: number }[]) => ({ chunks: items.map(slotFor(meetingId)) })),
    confirmChunks: vi.fn(async (_meetingId: string, items: { upload_id: string }[]) => ({
      confirmed: items.map(({ upload_id }) => ({ upload_id, status: 'verified' })),
    })),
    finalizeMeeting: vi.fn(async () => ({})),
  };
  registered = vi.fn();
  uploader = createUploader(service as unknown as UploaderService, { registered, changed: () => {} });
  signedIn.userId = ALICE;
  uploader.bindAccount(ALICE);
});

afterEach(() => {
  uploader.stop();
  shell.uninstall();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Starts the uploader and lets its first tick finish. */
async function startAndSettle(): Promise<void> {
  uploader.start();
  await vi.advanceTimersByTimeAsync(0);
}

describe('scheduling', () => {
  it.each([
    { why: 'a tick with nothing to do waits 5,000 ms', work: () => {}, delay: IDLE_INTERVAL_MS },
    { why: 'a tick that uploaded waits 400 ms', work: () => queues.uploads.push(row(0)), delay: BUSY_INTERVAL_MS },
    {
      why: 'a tick that uploaded a full batch runs again at once',
      work: () => queues.uploads.push(...[0, 1, 2, 3, 4, 5].map((sequence) => row(sequence))),
      delay: 0,
    },
    {
      why: 'a tick whose full batch had a failure waits 400 ms',
      work: () => {
        queues.uploads.push(...[0, 1, 2, 3, 4, 5].map((sequence) => row(sequence)));
        shell.answer('http_put_upload_buffer', { status: 403, headers: {}, body: '' });
        vi.stubGlobal('fetch', async () => new Response('{}', { status: 403 }));
      },
      delay: BUSY_INTERVAL_MS,
    },
    {
      why: 'a tick that attached a meeting runs again at once',
      work: () => queues.registrations.push({ session: { id: SESSION, server_meeting_id: null, state: 'finalized', title: '', source: 'manual', entity_id: null, started_monotonic_ns: 0, started_wall_time: '2026-01-01T09:59:30Z', ended_wall_time: null, recovered: false }, attempt_count: 0 }),
      delay: 0,
    },
  ])('$why', async ({ work, delay }) => {
    work();
    uploader.start();
    await vi.advanceTimersByTimeAsync(Math.max(0, delay - 1));
    expect(ticks()).toBe(delay === 0 ? 2 : 1);
    if (delay === 0) return;
    await vi.advanceTimersByTimeAsync(1);
    expect(ticks()).toBe(2);
  });

  it('runs exactly one more tick for a kick during a tick', async () => {
    let release = () => {};
    shell.answer('pending_uploads', () => new Promise((resolve) => (release = () => resolve([]))));
    uploader.start();
    await vi.advanceTimersByTimeAsync(0);
    uploader.kick();
    uploader.kick();
    shell.answer('pending_uploads', []);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(ticks()).toBe(2);
    await vi.advanceTimersByTimeAsync(IDLE_INTERVAL_MS - 1);
    expect(ticks()).toBe(2);
  });

  it('does nothing outside the main window', async () => {
    shell.uninstall();
    shell = installFakeShell('widget');
    uploader.start();
    uploader.kick();
    await vi.advanceTimersByTimeAsync(IDLE_INTERVAL_MS);
    expect(shell.posted).toEqual([]);
  });
});

describe('online view', () => {
  const failingSign = (error: () => ApiError) => service.signChunks.mockImplementation(async () => Promise.reject(error()));
  const tickWithUpload = async () => {
    queues.uploads.push(row(0));
    uploader.kick();
    await vi.advanceTimersByTimeAsync(0);
  };

  it('goes offline after three offline ticks and back online after a successful call', async () => {
    failingSign(offline);
    await startAndSettle();
    const seen: boolean[] = [];
    for (let tick = 0; tick < 3; tick += 1) {
      await tickWithUpload();
      seen.push(uploader.status().online);
    }
    expect(seen).toEqual([true, true, false]);
    expect(uploader.status().lastError).toBe('offline');

    service.signChunks.mockImplementation(async (meetingId: string, items: { channel: string; sequence: number }[]) => ({ chunks: items.map(slotFor(meetingId)) }));
    await tickWithUpload();
    expect(uploader.status()).toMatchObject({ online: true, lastError: null, inFlight: 0 });
  });

  it('tells its listeners nothing while idle ticks find what the last one found', async () => {
    // Each listener call re-renders the shell's banners, which repaints the window at rest.
    shell.answer('unsent_recordings', 2);
    const heard = vi.fn();
    uploader.subscribe(heard);
    await startAndSettle();
    expect(heard).toHaveBeenCalledTimes(2);
    const settled = uploader.status();
    await vi.advanceTimersByTimeAsync(3 * IDLE_INTERVAL_MS);
    expect(ticks()).toBe(4);
    expect(heard).toHaveBeenCalledTimes(2);
    expect(uploader.status()).toBe(settled);
  });

  it('stays online through transport failures', async () => {
    failingSign(transport);
    await startAndSettle();
    for (let tick = 0; tick < 4; tick += 1) await tickWithUpload();
    expect(uploader.status()).toMatchObject({ online: true, lastError: 'transport_failure' });
  });

  it('keeps the last error while a batch has failed chunks', async () => {
    failingSign(offline);
    await startAndSettle();
    await tickWithUpload();
    service.signChunks.mockImplementation(async (meetingId: string, items: { channel: string; sequence: number }[]) => ({ chunks: items.map(slotFor(meetingId)) }));
    shell.answer('http_put_upload_buffer', { status: 403, headers: {}, body: '' });
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{"error":"busy"}', { status: 503 })));
    await tickWithUpload();
    expect(uploader.status().lastError).toBe('upload_failed');
    expect(marks()).toContainEqual({ queueId: row(0).queue_id, success: false, error: 'upload_failed' });
  });
});

describe('chunk uploads', () => {
  it.each([
    { size: 10, pieces: [10] },
    { size: UPLOAD_PIECE_BYTES, pieces: [UPLOAD_PIECE_BYTES] },
    { size: UPLOAD_PIECE_BYTES + 1, pieces: [UPLOAD_PIECE_BYTES, 1] },
    { size: UPLOAD_PIECE_BYTES + 10, pieces: [UPLOAD_PIECE_BYTES, 10] },
  ])('sends a chunk of $size bytes to the core in pieces of at most 524,288 bytes and confirms it with its hash', async ({ size, pieces }) => {
    chunkBytes.set(row(0).chunk_id, size);
    queues.uploads.push(row(0));
    await startAndSettle();
    expect(sent('append_http_upload_buffer').map(({ args }) => atob(String(args.dataBase64)).length)).toEqual(pieces);
    expect(sent('http_put_upload_buffer')[0]!.args.request).toMatchObject({ bufferId: 'buffer-1', url: 'https://storage.test/0' });
    expect(service.signChunks.mock.calls[0]![1][0]).toMatchObject({ sample_rate: 16000, codec: 'opus', sha256: 'hash-0', size_bytes: size });
    expect(service.confirmChunks).toHaveBeenCalledWith(MEETING_A, [{ upload_id: uuid(300), sha256: 'hash-0' }]);
    expect(marks()).toEqual([{ queueId: row(0).queue_id, success: true, error: undefined }]);
  });

  it('gives up a meeting deleted on the service and still uploads the next meeting', async () => {
    service.signChunks.mockImplementation(async (meetingId: string, items: { channel: string; sequence: number }[]) => {
      if (meetingId === MEETING_A) throw new ApiError('not_found', 404, false);
      return { chunks: items.map(slotFor(meetingId)) };
    });
    queues.uploads.push(row(0), row(1), row(2, MEETING_B));
    await startAndSettle();
    expect(sent('abandon_upload').map(({ args }) => args.queueId)).toEqual([row(0).queue_id, row(1).queue_id]);
    expect(marks()).toEqual([{ queueId: row(2).queue_id, success: true, error: undefined }]);
    expect(reports).toEqual([['upload_meeting_gone', 'not_found', 404]]);
    expect(uploader.status().lastError).toBeNull();
  });

  it('gives up only the chunk whose file is gone', async () => {
    shell.fail('read_chunk', 'not_found');
    queues.uploads.push(row(0));
    await startAndSettle();
    expect(sent('abandon_upload').map(({ args }) => args.queueId)).toEqual([row(0).queue_id]);
    expect(service.signChunks).not.toHaveBeenCalled();
  });

  it('confirms each chunk alone when the batch confirm finds a bad object', async () => {
    service.confirmChunks.mockImplementation(async (_meeting: string, items: { upload_id: string }[]) => {
      if (items.length > 1 || items[0]!.upload_id === uuid(301)) throw new ApiError('checksum_mismatch', 409, false);
      return { confirmed: [{ upload_id: items[0]!.upload_id, status: 'verified' }] };
    });
    queues.uploads.push(row(0), row(1), row(2));
    await startAndSettle();
    expect(service.confirmChunks.mock.calls.map(([, items]) => items.length)).toEqual([3, 1, 1, 1]);
    expect(marks()).toEqual([
      { queueId: row(0).queue_id, success: true, error: undefined },
      { queueId: row(1).queue_id, success: false, error: 'checksum_mismatch' },
      { queueId: row(2).queue_id, success: true, error: undefined },
    ]);
    expect(isRelayFirst()).toBe(true);
    expect(reports).toEqual([['upload_direct_not_stored', 'checksum_mismatch', 409]]);
  });

  it.each([
    { why: 'a chunk left out', sequences: [0, 2], marks: [[1, false, 'not_signed'], [0, true], [2, true]] },
    { why: 'a chunk signed twice', sequences: [0, 0, 1, 2], marks: [[0, true], [1, true], [2, true]] },
    { why: 'nothing signed', sequences: [], marks: [[0, false, 'not_signed'], [1, false, 'not_signed'], [2, false, 'not_signed']] },
  ])('marks every chunk of the batch whatever the sign answer holds: $why', async ({ sequences, marks: expected }) => {
    service.signChunks.mockImplementation(async (meetingId: string) => ({
      chunks: sequences.map((sequence) => slotFor(meetingId)({ channel: 'microphone', sequence })),
    }));
    queues.uploads.push(row(0), row(1), row(2));
    await startAndSettle();
    expect(marks()).toEqual(expected.map(([sequence, success, error]) => ({ queueId: row(Number(sequence)).queue_id, success, error })));
    expect(sent('http_put_upload_buffer')).toHaveLength(new Set(sequences).size);
  });

  it.each([
    { why: 'names every chunk verified', confirmed: [300, 301], verified: [true, true] },
    { why: 'names one chunk', confirmed: [301], verified: [false, true] },
    { why: 'names a chunk with another status', confirmed: [300, 301], statuses: ['verified', 'uploaded'], verified: [true, false] },
    { why: 'names none', confirmed: [], verified: [false, false] },
  ])('marks verified only what the confirm answer names verified: it $why', async ({ confirmed, statuses, verified }) => {
    service.confirmChunks.mockResolvedValue({
      confirmed: confirmed.map((n, index) => ({ upload_id: uuid(n), status: statuses?.[index] ?? 'verified' })),
    });
    queues.uploads.push(row(0), row(1));
    await startAndSettle();
    expect(marks()).toEqual(
      verified.map((success, sequence) => ({ queueId: row(sequence).queue_id, success, error: success ? undefined : 'not_confirmed' })),
    );
  });

  it('marks failed a chunk the single confirm does not name', async () => {
    service.confirmChunks.mockImplementation(async (_meeting: string, items: { upload_id: string }[]) => {
      if (items.length > 1) throw new ApiError('upload_incomplete', 409, false);
      return { confirmed: items[0]!.upload_id === uuid(300) ? [{ upload_id: uuid(300), status: 'verified' }] : [] };
    });
    queues.uploads.push(row(0), row(1));
    await startAndSettle();
    expect(marks()).toEqual([
      { queueId: row(0).queue_id, success: true, error: undefined },
      { queueId: row(1).queue_id, success: false, error: 'not_confirmed' },
    ]);
  });

  it('marks every chunk failed and ends the tick when the confirm fails otherwise', async () => {
    service.confirmChunks.mockRejectedValue(new ApiError('internal_error', 500, true));
    queues.uploads.push(row(0), row(1));
    queues.finalizations.push(finalization());
    await startAndSettle();
    expect(marks().map(({ success, error }) => [success, error])).toEqual([
      [false, 'internal_error'],
      [false, 'internal_error'],
    ]);
    expect(service.finalizeMeeting).not.toHaveBeenCalled();
    expect(uploader.status().lastError).toBe('internal_error');
  });
});

describe('finalisation', () => {
  const results = () => sent('mark_finalization_result').map(({ args }) => [args.success, args.error]);
  // The pass loads its module when it first has a meeting to hand over; the tick goes on once it is here.
  const settleFinalisation = async () => {
    await vi.dynamicImportSettled();
    await vi.advanceTimersByTimeAsync(0);
  };

  it('finalises with an idempotency key of the session', async () => {
    queues.finalizations.push(finalization());
    await startAndSettle();
    await settleFinalisation();
    expect(service.finalizeMeeting).toHaveBeenCalledWith(MEETING_A, {
      idempotency_key: `finalize:${SESSION}`,
      ended_at: '2026-01-01T10:00:00Z',
      duration_seconds: 30,
      is_recovered: false,
      expected_chunks: [{ channel: 'microphone', sequence: 0, sha256: 'hash-0' }],
    });
    expect(results()).toEqual([[true, undefined]]);
  });

  it('counts a meeting the service no longer has as finalised', async () => {
    service.finalizeMeeting.mockRejectedValue(new ApiError('not_found', 404, false));
    queues.finalizations.push(finalization());
    await startAndSettle();
    await settleFinalisation();
    expect(results()).toEqual([[true, undefined]]);
  });

  it('holds back a meeting refused as too long for 30 minutes', async () => {
    service.finalizeMeeting.mockRejectedValue(new ApiError('meeting_too_long', 402, false));
    queues.finalizations.push(finalization());
    await startAndSettle();
    await settleFinalisation();
    queues.finalizations.push(finalization());
    uploader.kick();
    await settleFinalisation();
    expect(service.finalizeMeeting).toHaveBeenCalledTimes(1);
    expect(results()).toEqual([
      [false, 'meeting_too_long'],
      [false, 'meeting_too_long'],
    ]);
    expect(finalizeRejectionOf(MEETING_A)).toBe('meeting_too_long');

    vi.advanceTimersByTime(1_800_000);
    queues.finalizations.push(finalization());
    uploader.kick();
    await settleFinalisation();
    expect(service.finalizeMeeting).toHaveBeenCalledTimes(2);
  });
});

describe('meeting registration', () => {
  it.each([
    ['manual', 'manual'],
    ['zoom', 'detected'],
    ['google_meet', 'detected'],
    ['teams', 'detected'],
    ['other', 'manual'],
  ])('registers a session recorded from %s as %s and shows it in the list', async (source, mode) => {
    queues.registrations.push(registration(source));
    await startAndSettle();
    expect(service.createMeeting).toHaveBeenCalledWith(expect.objectContaining({ client_meeting_id: SESSION, source, recording_mode: mode, started_at: '2026-01-01T09:59:30Z' }));
    expect(sent('attach_meeting').map(({ args }) => args.request)).toEqual([{ sessionId: SESSION, meetingId: MEETING_A }]);
    expect(registered).toHaveBeenCalledWith({ id: MEETING_A, title: null, source, recordingMode: mode });
  });

  it.each([
    { service: 'takes the discard', discard: async () => undefined, tombstones: [] },
    { service: 'refuses the discard', discard: async () => Promise.reject(transport()), tombstones: [MEETING_A] },
  ])('takes the meeting off the service when the core has discarded the session and the service $service', async ({ discard, tombstones }) => {
    shell.fail('attach_meeting', 'invalid_state');
    service.discardMeeting.mockImplementation(discard);
    queues.registrations.push(registration());
    await startAndSettle();
    expect(service.discardMeeting).toHaveBeenCalledWith(MEETING_A, expect.objectContaining({ reason: 'user_discarded_active_recording' }));
    expect(sent('upsert_discard_tombstone').map(({ args }) => args.meetingId)).toEqual(tombstones);
    expect(sent('mark_registration_retry')).toEqual([]);
    expect(registered).not.toHaveBeenCalled();
  });
});

describe('discard tombstones', () => {
  it.each([
    { retries: 0, delay: 60 },
    { retries: 1, delay: 120 },
    { retries: 5, delay: 1920 },
    { retries: 40, delay: 1920 },
  ])('a tombstone that failed $retries times before waits $delay s', ({ retries, delay }) => {
    expect(tombstoneDelaySeconds(retries)).toBe(delay);
  });

  it('backs each failing tombstone off by its own retries, whatever else was due', async () => {
    service.discardMeeting.mockRejectedValue(new ApiError('internal_error', 500, true));
    queues.tombstones.push(
      { meeting_id: MEETING_A, idempotency_key: 'k1', retry_count: 0 },
      { meeting_id: MEETING_B, idempotency_key: 'k2', retry_count: 3 },
    );
    await startAndSettle();
    expect(sent('bump_discard_tombstone').map(({ args }) => [args.meetingId, args.delaySeconds])).toEqual([
      [MEETING_A, 60],
      [MEETING_B, 480],
    ]);
  });
});

describe('accounts', () => {
  /** Every command by which the uploader changes an item of the core's queues. */
  const ITEM_MARKS = ['attach_meeting', 'mark_registration_retry', 'clear_discard_tombstone', 'bump_discard_tombstone', 'mark_upload_result', 'abandon_upload', 'mark_finalization_result'];
  const itemMarks = () => shell.posted.filter(({ cmd }) => ITEM_MARKS.includes(cmd));
  const switchToBob = () => {
    signedIn.userId = BOB;
    uploader.bindAccount(BOB);
  };

  it('tells the core the account before it reads a queue, and sends nothing while signed out', async () => {
    await startAndSettle();
    expect(shell.posted.map(({ cmd }) => cmd).slice(0, 2)).toEqual(['bind_queue_account', 'pending_meeting_registrations']);
    expect(sent('bind_queue_account')[0]!.args).toEqual({ userId: ALICE });

    shell.posted.length = 0;
    signedIn.userId = null;
    uploader.bindAccount(null);
    queues.uploads.push(row(0));
    queues.registrations.push(registration());
    await vi.advanceTimersByTimeAsync(IDLE_INTERVAL_MS);
    expect(shell.posted.map(({ cmd }) => cmd)).toEqual(['bind_queue_account', 'unsent_recordings']);
    expect(sent('bind_queue_account')[0]!.args).toEqual({ userId: null });
    expect(service.createMeeting).not.toHaveBeenCalled();
  });

  const gone = async (): Promise<unknown> => Promise.reject(new ApiError('not_found', 404, false));
  it.each([
    { call: 'createMeeting' as const, queue: () => queues.registrations.push(registration()), answer: async (): Promise<unknown> => ({ id: MEETING_B }) },
    { call: 'discardMeeting' as const, queue: () => queues.tombstones.push({ meeting_id: MEETING_A, idempotency_key: 'k', retry_count: 0 }), answer: async (): Promise<unknown> => undefined },
    { call: 'signChunks' as const, queue: () => queues.uploads.push(row(0)), answer: gone },
    { call: 'confirmChunks' as const, queue: () => queues.uploads.push(row(0)), answer: gone },
    { call: 'finalizeMeeting' as const, queue: () => queues.finalizations.push(finalization()), answer: gone },
  ])('leaves every item unmarked when the account switches during $call, and serves the new account at once', async ({ call, queue, answer }) => {
    queue();
    service[call].mockImplementation(async () => {
      switchToBob();
      return answer();
    });
    await startAndSettle();
    expect(itemMarks()).toEqual([]);
    expect(sent('bind_queue_account').map(({ args }) => args.userId)).toEqual([ALICE, BOB]);
    expect(ticks()).toBeGreaterThanOrEqual(call === 'finalizeMeeting' ? 2 : 1);
    expect(uploader.status().lastError).toBeNull();
  });

  it('leaves a chunk unmarked when the account switched while it was being sent', async () => {
    shell.answer('http_put_upload_buffer', () => {
      switchToBob();
      return { status: 403, headers: {}, body: '' };
    });
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{"error":"upload_not_found"}', { status: 404 })));
    queues.uploads.push(row(0), row(1));
    await startAndSettle();
    expect(itemMarks()).toEqual([]);
    expect(sent('http_put_upload_buffer')).toHaveLength(1);
  });
});
