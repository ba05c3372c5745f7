// A one-hour meeting's backlog (900 chunks of 8 s per channel, at the encoder's 64 kbps) uploaded
// by the page's uploader to the service double on loopback, beside curl sending the same bytes to
// signed storage addresses of the same double in one process. The core's side of the direct way
// (pieces of base64 appended to an upload buffer, then one PUT) is played by a small in-memory core
// that decodes the pieces and PUTs the buffer with fetch, as the core does with libcurl.
// Run: bench/upload_hour.sh (in the page's test environment, whose window the page's modules expect).
import { execFile } from 'node:child_process';
import { randomBytes, createHash, randomUUID } from 'node:crypto';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { bench, describe, vi } from 'vitest';
import { DoubleControl } from '../../tools/service-double/src/control-client';
import { startServiceDouble } from '../../tools/service-double/src/server';
import { api } from '../base/api/api';
import type { ChunkSignItem } from '../base/api/records';
import { backendClient, currentSession } from '../base/api/backend-client';
import { buildSettings } from '../base/bridge/build-settings';
import type { PendingUpload } from '../base/bridge/records';
import { installFakeShell, type PostedMessage } from '../base/testing/fake-shell';
import { createUploader } from './uploader';

const CHUNKS_PER_CHANNEL = Number(process.env.MERVALO_BENCH_CHUNKS ?? 900);
const CHUNK_BYTES = 64_000;
const CHANNELS = ['microphone', 'system'] as const;

interface Chunk {
  row: PendingUpload;
  bytes: Buffer;
  status: 'pending' | 'verified';
}

const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');

function makeChunks(meetingId: string): Chunk[] {
  return CHANNELS.flatMap((channel) =>
    Array.from({ length: CHUNKS_PER_CHANNEL }, (_, sequence) => {
      const bytes = Buffer.concat([Buffer.from('OggS'), randomBytes(CHUNK_BYTES - 4)]);
      const row: PendingUpload = {
        queue_id: randomUUID(),
        chunk_id: randomUUID(),
        meeting_id: meetingId,
        channel,
        sequence,
        sha256: sha256(bytes),
        size_bytes: bytes.length,
        duration_ms: 8000,
        start_ms: sequence * 8000,
        attempt_count: 0,
      };
      return { row, bytes, status: 'pending' as const };
    }),
  ).sort((a, b) => a.row.sequence - b.row.sequence);
}

/** Answers the uploader's commands from memory; finishes when every chunk is verified and the meeting finalised. */
function installMemoryCore(chunks: Chunk[], sessionId: string): Promise<void> {
  const shell = installFakeShell('main');
  const byChunk = new Map(chunks.map((chunk) => [chunk.row.chunk_id, chunk]));
  const byQueue = new Map(chunks.map((chunk) => [chunk.row.queue_id, chunk]));
  const buffers = new Map<string, Buffer[]>();
  let finalized: () => void = () => {};
  const done = new Promise<void>((resolve) => (finalized = resolve));
  let finalizing = false;
  shell.answer('pending_meeting_registrations', []);
  shell.answer('pending_discard_tombstones', []);
  shell.answer('unsent_recordings', 0);
  shell.answer('pending_uploads', ({ args }: PostedMessage) =>
    chunks.filter((chunk) => chunk.status === 'pending').slice(0, Number(args.limit)).map((chunk) => chunk.row),
  );
  // The core's own base64 is native code, as Node's is.
  shell.answer('read_chunk', ({ args }: PostedMessage) => byChunk.get(String(args.chunkId))!.bytes.toString('base64'));
  shell.answer('begin_http_upload_buffer', () => {
    const id = randomUUID();
    buffers.set(id, []);
    return id;
  });
  shell.answer('append_http_upload_buffer', ({ args }: PostedMessage) => {
    buffers.get(String(args.bufferId))!.push(Buffer.from(String(args.dataBase64), 'base64'));
    return null;
  });
  shell.answer('http_put_upload_buffer', async ({ args }: PostedMessage) => {
    const request = args.request as { bufferId: string; url: string; headers: Record<string, string> };
    const body = Buffer.concat(buffers.get(request.bufferId)!);
    buffers.delete(request.bufferId);
    const response = await fetch(request.url, { method: 'PUT', headers: request.headers, body });
    return { status: response.status, headers: {}, body: await response.text() };
  });
  // The core's HTTP bridge, for the service's own calls.
  shell.answer('http_request', async ({ args }: PostedMessage) => {
    const request = args.request as { method: string; url: string; headers: Record<string, string>; body: string | null };
    const response = await fetch(request.url, { method: request.method, headers: request.headers, body: request.body ?? undefined });
    return { status: response.status, headers: {}, body: await response.text() };
  });
  shell.answer('mark_upload_result', ({ args }: PostedMessage) => {
    if (args.success === true) byQueue.get(String(args.queueId))!.status = 'verified';
    return null;
  });
  shell.answer('pending_finalizations', () => {
    if (finalizing || chunks.some((chunk) => chunk.status !== 'verified')) return [];
    finalizing = true;
    const meetingId = chunks[0]!.row.meeting_id;
    const expected = chunks.map(({ row }) => ({ channel: row.channel, sequence: row.sequence, sha256: row.sha256 }));
    return [{ session_id: sessionId, meeting_id: meetingId, ended_at: new Date().toISOString(), duration_seconds: 3600, recovered: false, attempt_count: 0, expected_chunks: expected }];
  });
  shell.answer('mark_finalization_result', () => {
    finalized();
    return null;
  });
  return done;
}

const print = (line: string) => process.stdout.write(`${line}\n`);

const cpuSeconds = () => {
  const usage = process.cpuUsage();
  return (usage.user + usage.system) / 1e6;
};

/** curl alone sends the same bytes to signed addresses of a second meeting, one process, one connection. */
async function curlReference(chunks: Chunk[]): Promise<{ wall: number; cpu: number }> {
  const meeting = await api.createMeeting({ client_meeting_id: randomUUID(), source: 'manual', recording_mode: 'manual', started_at: new Date().toISOString() });
  const folder = await mkdtemp(join(tmpdir(), 'mervalo-upload-bench-'));
  try {
    const blocks: string[] = [];
    for (let start = 0; start < chunks.length; start += 50) {
      const batch = chunks.slice(start, start + 50);
      const items: ChunkSignItem[] = batch.map(({ row }) => ({ channel: row.channel, sequence: row.sequence, start_ms: row.start_ms, duration_ms: 8000, sample_rate: 16000, codec: 'opus', sha256: row.sha256, size_bytes: row.size_bytes }));
      const { chunks: slots } = await api.signChunks(meeting.id, items);
      for (const [index, slot] of slots.entries()) {
        const file = join(folder, `${start + index}.opus`);
        await writeFile(file, batch[index]!.bytes);
        // Each transfer is its own block, so that its header is not added to all the others.
        blocks.push(
          [`upload-file = "${file}"`, `url = "${slot.upload_url}"`, 'output = "/dev/null"', 'silent', 'write-out = "%{http_code}\\n"',
            `header = "Content-Type: ${slot.headers['Content-Type'] ?? 'application/octet-stream'}"`].join('\n'),
        );
      }
    }
    const config = join(folder, 'curl.config');
    await writeFile(config, blocks.join('\nnext\n'));
    const started = performance.now();
    const { stdout, stderr } = await promisify(execFile)('/usr/bin/time', ['-f', '%U %S', 'curl', '--config', config]);
    const refused = stdout.split('\n').filter((status) => status !== '' && status !== '200');
    if (refused.length > 0) throw new Error(`curl's uploads were refused: ${refused.slice(0, 5).join(', ')} (${refused.length})`);
    const [user, system] = stderr.trim().split('\n').at(-1)!.split(' ').map(Number);
    return { wall: (performance.now() - started) / 1000, cpu: user! + system! };
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

describe('one-hour meeting upload', () => {
  bench(
    `uploader vs curl, ${CHUNKS_PER_CHANNEL} chunks per channel`,
    async () => {
      // The uploader's debug lines would bury the result.
      vi.spyOn(console, 'info').mockImplementation(() => {});
      vi.spyOn(console, 'log').mockImplementation(() => {});
      // The test environment's base64 is written in script; the web view's, like Node's, is native.
      vi.stubGlobal('atob', (text: string) => Buffer.from(text, 'base64').toString('latin1'));
      vi.stubGlobal('btoa', (text: string) => Buffer.from(text, 'latin1').toString('base64'));
      const double = await startServiceDouble({ clock: 'manual', seed: 'dev' });
      try {
        Object.assign(buildSettings, { API_BASE_URL: double.url, SUPABASE_URL: double.url, SUPABASE_ANON_KEY: double.anonKey });
        const issued = await new DoubleControl(double.url).session('dev@mervalo.local');
        await backendClient().auth.setSession({ access_token: issued.access_token, refresh_token: issued.refresh_token });
        const sessionId = randomUUID();
        const meeting = await api.createMeeting({ client_meeting_id: sessionId, source: 'manual', recording_mode: 'manual', started_at: new Date().toISOString() });
        const chunks = makeChunks(meeting.id);
        const megabytes = (chunks.length * CHUNK_BYTES) / 1e6;

        const reference = await curlReference(chunks);

        const finished = installMemoryCore(chunks, sessionId);
        const uploader = createUploader(api, { registered: () => {}, changed: () => {} });
        const cpuBefore = cpuSeconds();
        const started = performance.now();
        uploader.bindAccount((await currentSession())!.user.id);
        uploader.start();
        await finished;
        const wall = (performance.now() - started) / 1000;
        const cpu = cpuSeconds() - cpuBefore;
        uploader.stop();

        const row = (name: string, seconds: number, cpuTime: number, note: string) =>
          print(`${name.padEnd(30)} ${seconds.toFixed(1).padStart(7)} s wall ${cpuTime.toFixed(1).padStart(7)} s CPU  ${note}`);
        print(`${chunks.length} chunks, ${megabytes.toFixed(0)} MB`);
        row('uploader (page, core in memory)', wall, cpu, `${(wall / reference.wall).toFixed(1)}x curl's wall time; CPU includes the double`);
        row('curl, same bytes', reference.wall, reference.cpu, 'CPU of curl alone');
      } finally {
        await backendClient().auth.stopAutoRefresh();
        await double.close();
      }
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});
