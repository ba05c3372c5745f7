// A one-hour meeting's backlog (900 chunks of 8 s per channel, at the encoder's 64 kbps), left by a
// recording that a crash interrupted, recovered and uploaded by the page's uploader through the
// real core (mervalo-cli: reading each sealed file, opening it, checking its hash, base64 out to
// the page and back into the upload buffer, the PUT with libcurl) to the service double on
// loopback; beside it curl sending the same bytes to signed storage addresses of the same double
// in one process. Left out on both sides: the web view's message passing, which here is the
// core's standard input and output.
// Run: bench/upload_hour.sh (the test keyring holds the key that the backlog is sealed with).
import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { bench, describe, vi } from 'vitest';
import { DoubleControl } from '../../tools/service-double/src/control-client';
import { startServiceDouble } from '../../tools/service-double/src/server';
import { captureApi } from './capture-api';
import type { ChunkSignItem } from '../base/api/records';
import { authClient, currentSession } from '../base/api/auth-client';
import { buildSettings } from '../base/bridge/build-settings';
import { attachPageTo, CoreProcess, coreCli, detachPage } from '../base/testing/core-process';
import { createUploader } from './uploader';

const CHUNKS_PER_CHANNEL = Number(process.env.MERVALO_BENCH_CHUNKS ?? 900);
const CHUNK_BYTES = 64_000;
// Built beside mervalo-cli: leaves the backlog in a data folder.
const backlogTool = process.env.MERVALO_UPLOAD_BACKLOG;

interface Chunk {
  chunk_id: string;
  channel: 'microphone' | 'system';
  sequence: number;
  sha256: string;
  size_bytes: number;
  bytes?: Buffer;
}

/** The backlog sealed into the folder under the key its core will find; the queue is the user's. */
async function leaveBacklog(dataDir: string, userId: string): Promise<{ sessionId: string; chunks: Chunk[] }> {
  const binding = new CoreProcess(dataDir);
  await binding.invoke('bind_queue_account', { userId });
  await binding.end();
  const { stdout } = await promisify(execFile)(backlogTool!, [dataDir, String(CHUNKS_PER_CHANNEL), String(CHUNK_BYTES)], { maxBuffer: 64 << 20 });
  const backlog = JSON.parse(stdout) as { session_id: string; chunks: Chunk[] };
  return { sessionId: backlog.session_id, chunks: backlog.chunks };
}

/** CPU seconds of a process and its ended children, from /proc. */
async function processCpuSeconds(pid: number): Promise<number> {
  const fields = (await readFile(`/proc/${pid}/stat`, 'utf8')).split(') ')[1]!.split(' ');
  // utime, stime, cutime and cstime are the 14th to 17th fields, counted from the state (the 3rd).
  return fields.slice(11, 15).reduce((sum, ticks) => sum + Number(ticks), 0) / 100;
}

const print = (line: string) => process.stdout.write(`${line}\n`);

const cpuSeconds = () => {
  const usage = process.cpuUsage();
  return (usage.user + usage.system) / 1e6;
};

/** curl alone sends the same bytes to signed addresses of a second meeting, one process, one connection. */
async function curlReference(chunks: Chunk[]): Promise<{ wall: number; cpu: number }> {
  const meeting = await captureApi.createMeeting({ client_meeting_id: randomUUID(), source: 'manual', recording_mode: 'manual', started_at: new Date().toISOString() });
  const folder = await mkdtemp(join(tmpdir(), 'mervalo-upload-bench-'));
  try {
    const blocks: string[] = [];
    for (let start = 0; start < chunks.length; start += 50) {
      const batch = chunks.slice(start, start + 50);
      const items: ChunkSignItem[] = batch.map((chunk) => ({ channel: chunk.channel, sequence: chunk.sequence, start_ms: chunk.sequence * 8000, duration_ms: 8000, sample_rate: 16000, codec: 'opus', sha256: chunk.sha256, size_bytes: chunk.size_bytes }));
      const { chunks: slots } = await captureApi.signChunks(meeting.id, items);
      for (const [index, slot] of slots.entries()) {
        const file = join(folder, `${start + index}.opus`);
        await writeFile(file, batch[index]!.bytes!);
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

describe.skipIf(!coreCli || !backlogTool)('one-hour meeting upload', () => {
  bench(
    `uploader through the real core vs curl, ${CHUNKS_PER_CHANNEL} chunks per channel`,
    async () => {
      // The uploader's debug lines would bury the result.
      vi.spyOn(console, 'info').mockImplementation(() => {});
      vi.spyOn(console, 'log').mockImplementation(() => {});
      vi.spyOn(console, 'debug').mockImplementation(() => {});
      // The test environment's base64 is written in script; the web view's, like Node's, is native.
      vi.stubGlobal('atob', (text: string) => Buffer.from(text, 'base64').toString('latin1'));
      vi.stubGlobal('btoa', (text: string) => Buffer.from(text, 'latin1').toString('base64'));
      const double = await startServiceDouble({ clock: 'manual', seed: 'dev' });
      const dataDir = await mkdtemp(join(tmpdir(), 'mervalo-upload-hour-'));
      let core: CoreProcess | undefined;
      try {
        Object.assign(buildSettings, { API_BASE_URL: double.url, SUPABASE_URL: double.url, SUPABASE_ANON_KEY: double.anonKey });
        const issued = await new DoubleControl(double.url).session('dev@mervalo.local');
        await authClient().setSession({ access_token: issued.access_token, refresh_token: issued.refresh_token });
        const userId = (await currentSession())!.user.id;
        const { sessionId, chunks } = await leaveBacklog(dataDir, userId);
        const megabytes = (chunks.length * CHUNK_BYTES) / 1e6;

        core = new CoreProcess(dataDir);
        attachPageTo(core);
        // The first start after the crash: the interface recovers the recording, which queues its upload.
        const recovered = (await core.invoke('recover_session', { sessionId })) as { ok: boolean };
        if (!recovered.ok) throw new Error(`the backlog was not recovered: ${JSON.stringify(recovered)}`);
        // curl's bytes are the chunks' own, read once through the core before either side is timed.
        for (const chunk of chunks) {
          const read = (await core.invoke('read_chunk', { chunkId: chunk.chunk_id })) as { ok: boolean; value: string };
          chunk.bytes = Buffer.from(read.value, 'base64');
        }
        const reference = await curlReference(chunks);

        const finalised = () => {
          const meeting = double.state.db.find('meetings', (row) => row.client_meeting_id === sessionId);
          return meeting !== undefined && double.state.db.rows('processing_jobs').some((job) => job.meeting_id === meeting.id);
        };
        const uploader = createUploader(captureApi, { registered: () => {}, changed: () => {} });
        const cpuBefore = cpuSeconds();
        const coreCpuBefore = await processCpuSeconds(core.pid);
        const started = performance.now();
        uploader.bindAccount(userId);
        uploader.start();
        while (!finalised()) await new Promise((resolve) => setTimeout(resolve, 50));
        const wall = (performance.now() - started) / 1000;
        const cpu = cpuSeconds() - cpuBefore;
        const coreCpu = (await processCpuSeconds(core.pid)) - coreCpuBefore;
        uploader.stop();

        const row = (name: string, seconds: number, cpuTime: number, note: string) =>
          print(`${name.padEnd(30)} ${seconds.toFixed(1).padStart(7)} s wall ${cpuTime.toFixed(1).padStart(7)} s CPU  ${note}`);
        print(`${chunks.length} chunks, ${megabytes.toFixed(0)} MB`);
        row('uploader (page + real core)', wall, cpu + coreCpu, `x_reference ${(wall / reference.wall).toFixed(2)} (wall); CPU: core ${coreCpu.toFixed(1)} s, page and double ${cpu.toFixed(1)} s`);
        row('curl, same bytes', reference.wall, reference.cpu, 'CPU of curl alone');
      } finally {
        detachPage();
        await core?.end();
        await authClient().stopAutoRefresh();
        await double.close();
        await rm(dataDir, { recursive: true, force: true });
      }
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});
