// Peak memory of the page's renderer while it makes an imported file's local copy, piece by piece
// as the import does, beside the reference that decodes the whole file at once. Each run gets a
// fresh browser; its renderers' peak resident size (VmHWM) is the figure. M4A files (AAC at 32 kb/s,
// a 440 Hz tone) are made once with GStreamer and kept in the system's temporary folder.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, readFileSync, readdirSync, renameSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';

const ui = resolve(import.meta.dirname, '../ui');
const require = createRequire(join(ui, 'package.json'));
const { build } = await import(require.resolve('vite'));
const { chromium } = require('playwright-core');

const out = mkdtempSync(join(tmpdir(), 'mervalo-import-bench-'));
process.env.API_BASE_URL ??= 'http://127.0.0.1:9';
process.env.SUPABASE_URL ??= 'http://127.0.0.1:9';
process.env.SUPABASE_ANON_KEY ??= 'bench';
await build({
  root: ui,
  logLevel: 'error',
  build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(ui, 'capture/import/import-memory-bench.html') } },
});
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const media = join(tmpdir(), 'mervalo-import-bench-media');
mkdirSync(media, { recursive: true });
function m4aOf(seconds) {
  const file = join(media, `tone-${seconds}.m4a`);
  if (!existsSync(file)) {
    execFileSync('gst-launch-1.0', ['-q', 'audiotestsrc', `num-buffers=${Math.ceil((seconds * 16_000) / 1_024)}`, 'samplesperbuffer=1024',
      'freq=440', 'volume=0.4', '!', 'audio/x-raw,rate=16000,channels=1', '!', 'avenc_aac', 'bitrate=32000', '!', 'mp4mux', '!',
      'filesink', `location=${file}.part`]);
    renameSync(`${file}.part`, file);
  }
  return file;
}

/** Serves a media file with the byte ranges the page asks for. */
function serveMedia(request, response, file) {
  const size = statSync(file).size;
  const range = /^bytes=(\d+)-(\d+)$/.exec(request.headers.range ?? '');
  const [start, end] = range ? [Number(range[1]), Math.min(size - 1, Number(range[2]))] : [0, size - 1];
  response.writeHead(range ? 206 : 200, { 'content-type': 'audio/mp4', 'content-length': end - start + 1, 'accept-ranges': 'bytes' });
  if (request.method === 'HEAD') response.end();
  else createReadStream(file, { start, end }).pipe(response);
}

const pageServer = createServer((request, response) => {
  const pathname = new URL(request.url, 'http://x').pathname;
  if (pathname.startsWith('/media/')) return serveMedia(request, response, join(media, pathname.slice('/media/'.length)));
  const path = join(out, pathname);
  try {
    const body = readFileSync(path);
    response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((done) => pageServer.listen(0, '127.0.0.1', done));
const page = `http://127.0.0.1:${pageServer.address().port}/capture/import/import-memory-bench.html`;

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {}
  }
  const all = [];
  const walk = (id) => (children.get(id) ?? []).forEach((child) => (all.push(child), walk(child)));
  walk(pid);
  return all;
}

function peakRendererMiB(browserPid) {
  let peak = 0;
  for (const pid of descendants(browserPid)) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      const hwm = Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
      peak = Math.max(peak, hwm / 1024);
    } catch {}
  }
  return peak;
}

async function run(mode, seconds, rate, format = 'wav') {
  if (format === 'm4a') m4aOf(seconds);
  const server = await chromium.launchServer({
    executablePath: process.env.MERVALO_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu'],
  });
  const pid = server.process().pid;
  const browser = await chromium.connect(server.wsEndpoint());
  try {
    const tab = await browser.newPage();
    await tab.goto(page);
    await tab.waitForFunction(() => 'runImportBench' in window);
    const peakBefore = peakRendererMiB(pid);
    const elapsed = await tab.evaluate(([m, s, r, f]) => window.runImportBench(m, s, r, f), [mode, seconds, rate, format]);
    return { mode, format, seconds, rate, peakMiB: Math.round(peakRendererMiB(pid)), idleMiB: Math.round(peakBefore), elapsedS: (elapsed / 1000).toFixed(1) };
  } catch (error) {
    return { mode, format, seconds, rate, peakMiB: Math.round(peakRendererMiB(pid)), failed: String(error).split('\n')[0] };
  } finally {
    await browser.close();
    await server.close();
  }
}

// [mode, seconds, sample rate, format]: the same twenty minutes of WAV both ways, then five hours
// piece by piece (at 16 kHz, which keeps the run short; the pieces are 30 s whatever the rate); an
// M4A file of one minute, one hour and five hours piece by piece, and the hour decoded whole.
const RUNS = process.env.IMPORT_BENCH_RUNS
  ? JSON.parse(process.env.IMPORT_BENCH_RUNS)
  : [
      ['parts', 1_200, 48_000, 'wav'], ['whole', 1_200, 48_000, 'wav'], ['parts', 18_000, 16_000, 'wav'],
      ['parts', 60, 16_000, 'm4a'], ['parts', 3_600, 16_000, 'm4a'], ['parts', 18_000, 16_000, 'm4a'], ['whole', 3_600, 16_000, 'm4a'],
    ];
const rows = [];
for (const [mode, seconds, rate, format] of RUNS) {
  const row = await run(mode, seconds, rate, format);
  rows.push(row);
  console.log(JSON.stringify(row));
}
pageServer.close();
console.log('import_memory: peak renderer memory of a mono file made into a local copy');
for (const row of rows) {
  console.log(`  ${row.mode.padEnd(5)} ${row.format} ${String(row.seconds).padStart(6)} s at ${row.rate} Hz  peak ${String(row.peakMiB).padStart(6)} MiB  ${row.failed ? `failed: ${row.failed}` : `${row.elapsedS} s`}`);
}
