// The audio helpers that need a real media stack, in headless Chromium: decoding files to 16 kHz
// mono.
import { readFile } from 'node:fs/promises';
import { resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { transformWithOxc } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mp3Fixture, wavHeaderFor } from './import/import-test-files';

const CHROMIUM = process.env.MERVALO_CHROMIUM ?? '/usr/bin/chromium';

let browser: Browser;
let page: Page;

beforeAll(async () => {
  const path = resolve(import.meta.dirname, 'audio-bytes.ts');
  const module = (await transformWithOxc(await readFile(path, 'utf8'), path)).code;
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required'] });
  page = await browser.newPage();
  // The module has no imports of its own, so it loads as it stands.
  await page.addScriptTag({ type: 'module', content: `${module}\nwindow.audioBytes = { decodeAudioTo16kMono };` });
  await page.waitForFunction(() => 'audioBytes' in window);
});

afterAll(async () => {
  await browser?.close();
});

/** A 16-bit PCM WAV file: a 1 kHz tone at `amplitude` in the first channel, silence in the others. */
function toneWav({ rate, channels, seconds, amplitude }: { rate: number; channels: number; seconds: number; amplitude: number }): number[] {
  const frames = Math.round(rate * seconds);
  const bytes = new Uint8Array(44 + frames * channels * 2);
  bytes.set(wavHeaderFor(frames, { rate, channels }));
  const view = new DataView(bytes.buffer);
  for (let frame = 0; frame < frames; frame += 1) {
    view.setInt16(44 + frame * channels * 2, Math.round(amplitude * 32_767 * Math.sin((2 * Math.PI * 1000 * frame) / rate)), true);
  }
  return [...bytes];
}

interface Decoded {
  durationSeconds: number;
  /** From the WAV header the helper wrote. */
  channels: number;
  rate: number;
  samples: number;
  peak: number;
  /** Sign changes per second of the samples: twice the tone's frequency. */
  crossingsPerSecond: number;
}

/** Runs `decodeAudioTo16kMono` in the page on a file of these bytes and reads its WAV back. */
function decodeInPage(bytes: number[], type: string): Promise<Decoded> {
  return page.evaluate(
    async ({ bytes, type }) => {
      const { decodeAudioTo16kMono } = (window as unknown as { audioBytes: typeof import('./audio-bytes') }).audioBytes;
      const { wav, durationSeconds } = await decodeAudioTo16kMono(new Blob([new Uint8Array(bytes)], { type }));
      const view = new DataView(wav.buffer);
      const samples = new Int16Array(wav.buffer.slice(44));
      let peak = 0;
      let crossings = 0;
      for (let index = 0; index < samples.length; index += 1) {
        peak = Math.max(peak, Math.abs(samples[index]!) / 32_768);
        if (index > 0 && samples[index - 1]! < 0 !== samples[index]! < 0) crossings += 1;
      }
      return {
        durationSeconds,
        channels: view.getUint16(22, true),
        rate: view.getUint32(24, true),
        samples: view.getUint32(40, true) / 2,
        peak,
        crossingsPerSecond: crossings / (samples.length / 16_000),
      };
    },
    { bytes, type },
  );
}

describe('decodeAudioTo16kMono', () => {
  it.each([
    { why: 'a mono 44.1 kHz file is resampled', rate: 44_100, channels: 1, seconds: 0.5, peak: 0.8 },
    // Down-mixing averages the channels, so a tone on one side of two comes out at half its level.
    { why: 'a stereo 48 kHz file is mixed down to one channel', rate: 48_000, channels: 2, seconds: 1, peak: 0.4 },
    { why: 'an 8 kHz file is raised to 16 kHz', rate: 8_000, channels: 1, seconds: 0.25, peak: 0.8 },
  ])('$why', async ({ rate, channels, seconds, peak }) => {
    const decoded = await decodeInPage(toneWav({ rate, channels, seconds, amplitude: 0.8 }), 'audio/wav');
    expect(decoded).toMatchObject({ channels: 1, rate: 16_000, samples: 16_000 * seconds });
    expect(decoded.durationSeconds).toBeCloseTo(seconds, 3);
    expect(decoded.peak).toBeCloseTo(peak, 1);
    // A 1 kHz tone survives the resampling: about 2,000 sign changes a second.
    expect(Math.abs(decoded.crossingsPerSecond - 2000)).toBeLessThan(40);
  });

  it('decodes an MP3 file to its length at 16 kHz', async () => {
    const decoded = await decodeInPage([...mp3Fixture()], 'audio/mpeg');
    expect(decoded).toMatchObject({ channels: 1, rate: 16_000 });
    // The encoder's padding may add a frame or two at either end.
    expect(decoded.durationSeconds).toBeGreaterThan(2.9);
    expect(decoded.durationSeconds).toBeLessThan(3.2);
    expect(decoded.samples).toBe(Math.ceil(decoded.durationSeconds * 16_000));
    expect(decoded.peak).toBeGreaterThan(0.1);
  });

  it('fails on bytes that are no media file', async () => {
    await expect(decodeInPage([...new TextEncoder().encode('not audio at all, only words')], 'audio/mpeg')).rejects.toThrow(/EncodingError|Unable to decode/);
  });
});
