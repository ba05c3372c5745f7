// Small media files for the import's tests, made in memory.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { ImportSource } from './import-source';

/** A PCM WAV header for `frames` frames; the samples themselves are left to the caller. */
export function wavHeaderFor(frames: number, { rate = 8_000, channels = 1, bits = 16, declaredBytes }: { rate?: number; channels?: number; bits?: number; declaredBytes?: number } = {}) {
  const blockAlign = (channels * bits) / 8;
  const header = new Uint8Array(44);
  const view = new DataView(header.buffer);
  const put = (at: number, text: string) => [...text].forEach((char, index) => (header[at + index] = char.charCodeAt(0)));
  put(0, 'RIFF');
  view.setUint32(4, 36 + frames * blockAlign, true);
  put(8, 'WAVE');
  put(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * blockAlign, true);
  view.setUint16(32, blockAlign, true);
  view.setUint16(34, bits, true);
  put(36, 'data');
  view.setUint32(40, declaredBytes ?? frames * blockAlign, true);
  return header;
}

/** A WAV file of silence that is never held whole: its bytes are made as they are read. */
export function virtualWav(name: string, frames: number, rate: number): ImportSource {
  const header = wavHeaderFor(frames, { rate, bits: 8 });
  const size = header.length + frames;
  return {
    name,
    size,
    type: 'audio/wav',
    read: async (offset, length) => {
      const bytes = new Uint8Array(Math.max(0, Math.min(length, size - offset))).fill(128);
      if (offset < header.length) bytes.set(header.subarray(offset, offset + bytes.length));
      return bytes;
    },
  };
}

export function bytesSource(name: string, bytes: Uint8Array, type = 'application/octet-stream'): ImportSource {
  return {
    name,
    size: bytes.length,
    type,
    read: async (offset, length) => bytes.slice(offset, offset + length),
  };
}

export const mp3Fixture = () => new Uint8Array(readFileSync(resolve(import.meta.dirname, '../../../tests/fixtures/import/tone-3s.mp3')));

/**
 * A tone of `seconds` at 44.1 kHz in an MPEG-4 file made by GStreamer: AAC (`avenc_aac`) or MP3
 * (`lamemp3enc`), with the movie header after the media as `mp4mux` writes it, or before it.
 */
export function gstreamerMp4(seconds: number, { codec = 'aac', moovFirst = false }: { codec?: 'aac' | 'mp3'; moovFirst?: boolean } = {}): Uint8Array {
  const folder = mkdtempSync(join(tmpdir(), 'mervalo-import-mp4-'));
  const file = join(folder, 'tone.m4a');
  const encoder = codec === 'aac' ? ['avenc_aac'] : ['lamemp3enc', '!', 'mpegaudioparse'];
  try {
    execFileSync('gst-launch-1.0', [
      '-q',
      'audiotestsrc', `num-buffers=${Math.round((seconds * 44_100) / 1_024)}`, 'samplesperbuffer=1024', 'freq=440', 'volume=0.4',
      '!', 'audio/x-raw,rate=44100,channels=1',
      '!', ...encoder,
      '!', 'mp4mux', `faststart=${moovFirst}`,
      '!', 'filesink', `location=${file}`,
    ]);
    return new Uint8Array(readFileSync(file));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
