// A whole import on the desktop with the core played at the shell's wire and the service's answers
// stubbed: its limits, its local copy and what it reports when something fails.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { serviceEvents } from '../../base/api/service-events';
import { captureApi } from '../capture-api';
import { ApiError } from '../../base/api/api-error';
import { type FakeShell, installFakeShell } from '../../base/testing/fake-shell';
import { base64ToBytes } from '../audio-bytes';
import { bytesSource, virtualWav } from './import-test-files';
import type { ImportSource } from './import-source';
import { storeLocalCopy } from './local-copy';
import type { SegmentedMedia } from './media/media-segment';
import { type ImportStage, runImport } from './run-import';

vi.mock('./segment-decoder', () => ({
  // A piece decodes to its own length at 16 kHz plus a little more, as real decoders do.
  decodeSegment: async (bytes: Uint8Array) => new Float32Array(Math.round(((bytes.length - 44) / 100) * 16_000) + 37).fill(0.5),
}));

const TICKET = {
  import_id: 'imp-1',
  meeting_id: '0b7d3a52-1f6e-4c8a-8f3b-5d2e9a1c7b44',
  upload_url: 'https://storage.example.test/upload/imp-1',
  method: 'PUT' as const,
  headers: { 'Content-Type': 'audio/wav' },
  object_key: 'imports/imp-1',
  expires_at: '2026-12-31T00:00:00Z',
};

let shell: FakeShell;
let staged: Uint8Array[];

beforeEach(() => {
  shell = installFakeShell('main');
  staged = [];
  // Asked once per page, by the first report.
  shell.answer('app_version', '0.1.52');
  shell.answer('begin_http_upload_buffer', 'buffer-1');
  shell.answer('http_put_upload_buffer', { status: 200, headers: {}, body: '' });
  shell.answer('begin_import_audio_store', 'staging-1');
  shell.answer('append_import_audio_store', ({ args }: { args: { dataBase64: string } }) => {
    staged.push(base64ToBytes(args.dataBase64));
    return null;
  });
  vi.spyOn(captureApi, 'createImport').mockResolvedValue(TICKET);
  vi.spyOn(captureApi, 'finalizeImport').mockResolvedValue(undefined);
  vi.spyOn(serviceEvents, 'reportClientError').mockResolvedValue(undefined);
});

afterEach(() => {
  shell.uninstall();
  vi.restoreAllMocks();
});

const choice = (source: ImportSource) => ({ source, title: '  Weekly sync ', entityId: '' });

describe('length limits', () => {
  // 100 samples a second keep a five-hour file small enough to hash in a test.
  it.each([
    { why: 'exactly five hours passes', frames: 1_800_000, registered: 18_000 },
    { why: 'a third of a second counts as one', frames: 30, registered: 1 },
  ])('$why', async ({ frames, registered }) => {
    // Five hours of local copy is the benchmark's business; here it is refused at once.
    shell.fail('begin_import_audio_store', 'storage_failure');
    const outcome = await runImport(choice(virtualWav('long.wav', frames, 100)), () => {});
    expect(captureApi.createImport).toHaveBeenCalledWith(expect.objectContaining({ duration_seconds: registered, title: 'Weekly sync', mime_type: 'audio/wav' }));
    expect(captureApi.finalizeImport).toHaveBeenCalledWith('imp-1', registered, expect.stringMatching(/^import:imp-1:[0-9a-f]{16}$/));
    expect(outcome.localCopy).toBe('failed');
  });

  it('refuses 18,000.1 seconds before anything is sent', async () => {
    await expect(runImport(choice(virtualWav('long.wav', 1_800_010, 100)), () => {})).rejects.toThrow('meeting_too_long');
    expect(captureApi.createImport).not.toHaveBeenCalled();
    expect(shell.commands()).not.toContain('begin_http_upload_buffer');
    expect(serviceEvents.reportClientError).not.toHaveBeenCalled();
  });
});

describe('a WAV import', () => {
  it('hashes, uploads through the core, finalises and stages a local copy of exactly its length', async () => {
    const stages: [ImportStage, number][] = [];
    const source = virtualWav('call.wav', 250, 100);
    const outcome = await runImport(choice(source), (stage, percent) => stages.push([stage, percent]));
    expect(outcome).toEqual({ meetingId: TICKET.meeting_id, localCopy: 'kept' });
    expect(shell.posted.find((message) => message.cmd === 'http_put_upload_buffer')?.args).toEqual({
      request: { bufferId: 'buffer-1', url: TICKET.upload_url, headers: TICKET.headers },
    });
    const wav = new Uint8Array(staged.reduce((sum, piece) => sum + piece.length, 0));
    staged.reduce((at, piece) => (wav.set(piece, at), at + piece.length), 0);
    expect(wav.length).toBe(44 + 2.5 * 16_000 * 2);
    expect(new DataView(wav.buffer).getUint32(40, true)).toBe(2.5 * 16_000 * 2);
    expect(shell.posted.find((message) => message.cmd === 'finish_import_audio_store')?.args).toEqual({
      stagingId: 'staging-1',
      meetingId: TICKET.meeting_id,
      title: 'Weekly sync',
      durationMs: 2_500,
    });
    const percents = stages.map(([, percent]) => percent);
    expect(percents).toEqual([...percents].sort((a, b) => a - b));
    expect(stages.map(([stage]) => stage).filter((stage, index, all) => stage !== all[index - 1])).toEqual(['hashing', 'uploading', 'verifying', 'saving']);
    expect(stages.at(-1)).toEqual(['saving', 100]);
  });

  it('still succeeds when the local copy cannot be stored', async () => {
    shell.fail('finish_import_audio_store', 'storage_failure');
    const outcome = await runImport(choice(virtualWav('call.wav', 250, 100)), () => {});
    expect(outcome.localCopy).toBe('failed');
    expect(serviceEvents.reportClientError).not.toHaveBeenCalled();
  });

  it('keeps no local copy of a QuickTime file', async () => {
    const mvhd = new Uint8Array(108);
    new DataView(mvhd.buffer).setUint32(0, 108);
    mvhd.set([0x6d, 0x76, 0x68, 0x64], 4);
    new DataView(mvhd.buffer).setUint32(20, 1_000);
    new DataView(mvhd.buffer).setUint32(24, 4_000);
    const moov = new Uint8Array(8 + mvhd.length);
    new DataView(moov.buffer).setUint32(0, moov.length);
    moov.set([0x6d, 0x6f, 0x6f, 0x76], 4);
    moov.set(mvhd, 8);
    const outcome = await runImport(choice(bytesSource('Board.MOV', moov, 'video/quicktime')), () => {});
    expect(outcome.localCopy).toBe('none');
    expect(shell.commands()).not.toContain('begin_import_audio_store');
  });
});

describe('failures and their reports', () => {
  it.each([
    { why: 'a lost answer to the registration', step: 'create', failure: new ApiError('transport_failure', 502, true), report: 'import_upload_failed' },
    { why: 'an invalid answer to the registration', step: 'create', failure: new ApiError('invalid_response', 200, true), report: 'import_upload_failed' },
    { why: 'a refused registration', step: 'create', failure: new ApiError('validation_failed', 400, false), report: null },
    { why: 'no connection', step: 'finalize', failure: new ApiError('offline', 0, true), report: null },
    { why: 'a failed finalisation', step: 'finalize', failure: new ApiError('not_found', 404, false), report: 'import_finalize_failed' },
    { why: 'a ticket without an address', step: 'ticket', failure: null, report: 'import_upload_failed' },
  ])('$why', async ({ step, failure, report }) => {
    if (step === 'create') vi.mocked(captureApi.createImport).mockRejectedValue(failure);
    if (step === 'finalize') vi.mocked(captureApi.finalizeImport).mockRejectedValue(failure);
    if (step === 'ticket') vi.mocked(captureApi.createImport).mockResolvedValue({ ...TICKET, upload_url: '' });
    await expect(runImport(choice(virtualWav(`${step}-${report}.wav`, 100, 100)), () => {})).rejects.toBeTruthy();
    const reported = vi.mocked(serviceEvents.reportClientError).mock.calls.map(([sent]) => sent.event);
    expect(reported).toEqual(report ? [report] : []);
  });

  it('reports a storage address that refuses the upload with its status, but not its host, body or paths', async () => {
    shell.answer('http_put_upload_buffer', { status: 503, headers: {}, body: 'busy: /home/alice/Calls/refused.wav at 10.1.2.3:8080' });
    const failure = await runImport(choice(virtualWav('refused.wav', 100, 100)), () => {}).catch((error: unknown) => error);
    expect(failure).toMatchObject({ code: 'upload_failed', status: 503 });
    expect(shell.commands()).toContain('discard_http_upload_buffer');
    await vi.waitFor(() => expect(serviceEvents.reportClientError).toHaveBeenCalled());
    expect(vi.mocked(serviceEvents.reportClientError).mock.calls.at(-1)?.[0]).toEqual({
      event: 'import_upload_failed',
      code: 'upload_failed',
      status: 503,
      message: 'upload HTTP 503 to <host>',
      app_version: '0.1.52',
      platform: expect.any(String),
    });
  });
});

describe('placing decoded pieces', () => {
  it('fills what a piece lacks with silence and cuts what it has beyond its stretch', async () => {
    const media: SegmentedMedia = {
      durationSeconds: 3,
      async *segments() {
        yield { bytes: new Uint8Array(1), startSeconds: 0, leadSeconds: 0, seconds: 1 };
        yield { bytes: new Uint8Array(2), startSeconds: 1, leadSeconds: 0.5, seconds: 1 };
      },
    };
    // The first piece decodes a quarter second short, the second with its lead-in and a tail.
    const decoded = [new Float32Array(12_000).fill(0.25), new Float32Array(40_000).fill(-0.5)];
    await storeLocalCopy(media, { meetingId: TICKET.meeting_id, title: 't' }, () => {}, async (bytes) => decoded[bytes.length - 1]!);
    const wav = new Uint8Array(staged.reduce((sum, piece) => sum + piece.length, 0));
    staged.reduce((at, piece) => (wav.set(piece, at), at + piece.length), 0);
    const samples = new Int16Array(wav.buffer.slice(44));
    expect(samples).toHaveLength(48_000);
    expect([samples[0], samples[11_999], samples[12_000], samples[15_999], samples[16_000], samples[31_999], samples[32_000], samples[47_999]]).toEqual([
      8191, 8191, 0, 0, -16384, -16384, 0, 0,
    ]);
  });
});
