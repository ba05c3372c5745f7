// Importing files in the built page, in headless Chromium with its own media decoder, against the
// local double of the service; a stand-in core reads the picked file and carries the uploads, and
// the real core refuses what it refuses.
import { mkdtempSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type DesktopPage, openSignedIn, useDesktopPage } from '../../base/testing/desktop-page';
import { CoreProcess, coreCli } from '../../base/testing/core-process';
import { gstreamerMp4, mp3Fixture, wavHeaderFor } from './import-test-files';

const ALICE = 'alice@example.test';
const desktop = useDesktopPage(ALICE);

/** A 440 Hz tone at 22.05 kHz in mono; past 30 s the local copy is decoded in two pieces. */
function toneWav(seconds: number): Uint8Array {
  const rate = 22_050;
  const frames = seconds * rate;
  const bytes = new Uint8Array(44 + frames * 2);
  bytes.set(wavHeaderFor(frames, { rate }));
  const view = new DataView(bytes.buffer);
  for (let frame = 0; frame < frames; frame += 1) {
    view.setInt16(44 + frame * 2, Math.round(0.4 * 32_767 * Math.sin((2 * Math.PI * 440 * frame) / rate)), true);
  }
  return bytes;
}

interface LocalCopy {
  wav: Buffer;
  finish: Record<string, unknown>;
}

/** Plays the core's side of an import of `file` picked as `path`; answers the staged local copy. */
function playCore(core: DesktopPage['core'], path: string, file: Uint8Array): () => LocalCopy | null {
  const uploads: Buffer[] = [];
  const staged: Buffer[] = [];
  let finish: Record<string, unknown> | null = null;
  const name = path.split('/').at(-1)!;
  core.answers.set('plugin:dialog|open', () => path);
  core.answers.set('import_file_info', () => ({ name, sizeBytes: file.length, extension: name.split('.').at(-1)!.toLowerCase() }));
  core.answers.set('read_import_file_slice', (args) => Buffer.from(file.subarray(args.offset, args.offset + args.length)).toString('base64'));
  core.answers.set('begin_http_upload_buffer', () => 'buffer-1');
  core.answers.set('append_http_upload_buffer', (args) => {
    uploads.push(Buffer.from(args.dataBase64, 'base64'));
    return null;
  });
  core.answers.set('http_put_upload_buffer', async ({ request }) => {
    const reply = await fetch(request.url, { method: 'PUT', headers: request.headers, body: Buffer.concat(uploads) });
    return { status: reply.status, headers: {}, body: await reply.text() };
  });
  core.answers.set('begin_import_audio_store', () => 'staging-1');
  core.answers.set('append_import_audio_store', (args) => {
    staged.push(Buffer.from(args.dataBase64, 'base64'));
    return null;
  });
  core.answers.set('finish_import_audio_store', (args) => {
    finish = args;
    return null;
  });
  return () => (finish ? { wav: Buffer.concat(staged), finish } : null);
}

const artifacts = process.env.MERVALO_TEST_ARTIFACTS;

async function importThroughPage(path: string, file: Uint8Array, look: 'light' | 'dark' = 'light') {
  const localCopy = playCore(desktop().core, path, file);
  const page = await openSignedIn(desktop(), ALICE);
  await page.evaluate((theme) => localStorage.setItem('mervalo.themePreference', theme), look);
  await page.goto(desktop().served.url + '/import');
  await page.getByRole('button', { name: /גררו קובץ לכאן/ }).click();
  await page.getByText(path.split('/').at(-1)!).waitFor();
  if (artifacts) await page.screenshot({ path: `${artifacts}/import-chosen-${look}.png` });
  await page.getByRole('button', { name: 'ייבוא', exact: true }).click();
  await page.waitForURL((url) => url.pathname === '/', { timeout: 60_000 });
  const meetings = await desktop().control.table('meetings');
  const objects = await desktop().control.objects();
  await page.close();
  return { meeting: meetings.at(-1)!, objects, localCopy: localCopy() };
}

/** The loudness of the local copy in tenths of a second, which shows any gap at a seam. */
function tenthRms(wav: Buffer): number[] {
  const samples = new Int16Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length));
  const windows: number[] = [];
  for (let at = 0; at + 1_600 <= samples.length; at += 1_600) {
    let sum = 0;
    for (let index = at; index < at + 1_600; index += 1) sum += (samples[index]! / 32_768) ** 2;
    windows.push(Math.sqrt(sum / 1_600));
  }
  return windows;
}

describe('importing a file', () => {
  it('imports a WAV file and keeps a 16 kHz copy without gaps between its pieces', async () => {
    const file = toneWav(32);
    const { meeting, objects, localCopy } = await importThroughPage('/home/alice/Calls/tone.wav', file);
    expect(meeting).toMatchObject({ source: 'import', title: 'tone', duration_seconds: 32 });
    expect(meeting.status).not.toBe('draft');
    expect(objects.at(-1)).toMatchObject({ size: file.length, content_type: 'audio/wav' });
    expect(localCopy?.finish).toMatchObject({ stagingId: 'staging-1', meetingId: meeting.id, title: 'tone', durationMs: 32_000 });
    const wav = localCopy!.wav;
    expect(wav.readUInt32LE(24)).toBe(16_000);
    expect(wav.readUInt32LE(40)).toBe(32 * 16_000 * 2);
    const loudness = tenthRms(wav);
    // A sine of 0.4 has an RMS of 0.28; every tenth of a second keeps it, the seam at 30 s included.
    expect(Math.min(...loudness)).toBeGreaterThan(0.25);
    expect(Math.max(...loudness)).toBeLessThan(0.31);
  });

  it('imports an MP3 file through the page decoder', async () => {
    const file = mp3Fixture();
    const { meeting, localCopy } = await importThroughPage('/home/alice/Calls/tone.mp3', file, 'dark');
    expect(meeting).toMatchObject({ source: 'import', duration_seconds: 4 });
    const wav = localCopy!.wav;
    expect(wav.readUInt32LE(40)).toBe(Math.ceil((116 * 1152 * 16_000) / 44_100) * 2);
    const loudness = tenthRms(wav);
    expect(loudness.slice(2, -3).every((rms) => rms > 0.2)).toBe(true);
  });

  it('imports an M4A file and keeps a copy decoded from its AAC frames', async () => {
    const file = gstreamerMp4(35);
    const { meeting, localCopy } = await importThroughPage('/home/alice/Calls/tone.m4a', file);
    expect(meeting).toMatchObject({ source: 'import', title: 'tone' });
    expect(localCopy?.finish).toMatchObject({ meetingId: meeting.id, title: 'tone' });
    const loudness = tenthRms(localCopy!.wav);
    expect(loudness.length).toBeGreaterThanOrEqual(349);
    // Past the encoder's start-up, every tenth of a second keeps the tone, the seam at 30 s included.
    expect(Math.min(...loudness.slice(2, -2))).toBeGreaterThan(0.2);
  });

  describe.skipIf(!coreCli)("refusals in the core's own words", () => {
    let folder: string;
    beforeAll(() => {
      folder = mkdtempSync(join(tmpdir(), 'mervalo-import-refusals-'));
    });
    afterAll(() => rmSync(folder, { recursive: true, force: true }));

    it.each([
      { why: 'one byte over 2 GiB', name: 'huge.mp4', size: 2_147_483_649, text: 'הקובץ גדול מדי. ניתן לייבא קובץ בגודל של עד 2 GB.' },
      { why: 'a name that is not media', name: 'notes.txt', size: 10, text: 'סוג הקובץ אינו נתמך. אפשר MP3, M4A, WAV, MP4 או MOV.' },
    ])('$why', async ({ name, size, text }) => {
      const path = join(folder, name);
      writeFileSync(path, '');
      truncateSync(path, size);
      const real = new CoreProcess(join(folder, 'data'), [`--picked=${path}`]);
      const core = desktop().core;
      core.answers.set('plugin:dialog|open', () => path);
      const standIn = core.reply.bind(core);
      core.reply = (message) => (message.cmd.includes('import') ? real.invoke(message.cmd, message.args) : standIn(message));
      try {
        const page = await openSignedIn(desktop(), ALICE);
        await page.goto(desktop().served.url + '/import');
        await page.getByRole('button', { name: /גררו קובץ לכאן/ }).click();
        await page.getByText(text).waitFor();
        expect(core.asked.has('read_import_file_slice')).toBe(false);
        await page.close();
      } finally {
        await real.end();
      }
    });
  });
});

