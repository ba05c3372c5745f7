// RIFF/WAVE files: the length from the header, and the samples cut into short WAV files of their own.
import type { ImportSource } from '../import-source';
import { ascii, CorruptMedia, type MediaSegment, type SegmentedMedia } from './media-segment';

const RIFF_HEADER_BYTES = 12;
const CHUNK_HEADER_BYTES = 8;
const HEADER_SEARCH_BYTES = 65_536;
const SEGMENT_SECONDS = 30;
/** The resampler looks a little ahead and behind; this much audio on each side keeps the seams clean. */
const CONTEXT_SECONDS = 0.05;

interface WavLayout {
  format: Uint8Array;
  dataOffset: number;
  dataBytes: number;
  blockAlign: number;
  sampleRate: number;
}

async function readLayout(source: ImportSource): Promise<WavLayout> {
  const head = await source.read(0, Math.min(HEADER_SEARCH_BYTES, source.size));
  if (head.length < RIFF_HEADER_BYTES || ascii(head, 0) !== 'RIFF' || ascii(head, 8) !== 'WAVE') throw new CorruptMedia();
  const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
  let format: Uint8Array | null = null;
  for (let at = RIFF_HEADER_BYTES; at + CHUNK_HEADER_BYTES <= head.length; ) {
    const id = ascii(head, at);
    const size = view.getUint32(at + 4, true);
    const body = at + CHUNK_HEADER_BYTES;
    if (id === 'fmt ') {
      if (size < 16 || body + size > head.length) throw new CorruptMedia();
      format = head.slice(body, body + size);
    } else if (id === 'data') {
      if (!format) throw new CorruptMedia();
      const formatView = new DataView(format.buffer);
      const sampleRate = formatView.getUint32(4, true);
      const blockAlign = formatView.getUint16(12, true);
      if (sampleRate === 0 || blockAlign === 0) throw new CorruptMedia();
      // Streamed recordings often leave the size unset or larger than what was written.
      const written = source.size - body;
      const dataBytes = Math.min(size === 0 ? written : size, written);
      return { format, dataOffset: body, dataBytes: dataBytes - (dataBytes % blockAlign), blockAlign, sampleRate };
    }
    at = body + size + (size % 2);
  }
  throw new CorruptMedia();
}

function wavFile(format: Uint8Array, samples: Uint8Array): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(RIFF_HEADER_BYTES + CHUNK_HEADER_BYTES * 2 + format.length + samples.length);
  const view = new DataView(bytes.buffer);
  const put = (at: number, text: string) => [...text].forEach((char, index) => (bytes[at + index] = char.charCodeAt(0)));
  put(0, 'RIFF');
  view.setUint32(4, bytes.length - 8, true);
  put(8, 'WAVE');
  put(12, 'fmt ');
  view.setUint32(16, format.length, true);
  bytes.set(format, 20);
  const data = 20 + format.length;
  put(data, 'data');
  view.setUint32(data + 4, samples.length, true);
  bytes.set(samples, data + 8);
  return bytes;
}

export async function openWav(source: ImportSource): Promise<SegmentedMedia> {
  const layout = await readLayout(source);
  const frames = layout.dataBytes / layout.blockAlign;
  const durationSeconds = frames / layout.sampleRate;
  return {
    durationSeconds,
    async *segments(): AsyncGenerator<MediaSegment> {
      const segmentFrames = SEGMENT_SECONDS * layout.sampleRate;
      const contextFrames = Math.ceil(CONTEXT_SECONDS * layout.sampleRate);
      for (let first = 0; first < frames; first += segmentFrames) {
        const last = Math.min(frames, first + segmentFrames);
        const from = Math.max(0, first - contextFrames);
        const to = Math.min(frames, last + contextFrames);
        const samples = await source.read(layout.dataOffset + from * layout.blockAlign, (to - from) * layout.blockAlign);
        yield {
          bytes: wavFile(layout.format, samples.subarray(0, samples.length - (samples.length % layout.blockAlign))),
          startSeconds: first / layout.sampleRate,
          leadSeconds: (first - from) / layout.sampleRate,
          seconds: (last - first) / layout.sampleRate,
        };
      }
    },
  };
}
