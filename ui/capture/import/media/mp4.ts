// MPEG-4 and QuickTime files (M4A, MP4, MOV): the length from the movie header. Their samples sit in
// tables the page cannot cut by, so a local copy is decoded from the whole file, and only when the
// file is short enough for that to stay small.
import type { ImportSource } from '../import-source';
import { ascii, CorruptMedia, type MediaSegment, type SegmentedMedia } from './media-segment';

const BOX_HEADER_BYTES = 8;
const LARGE_BOX_HEADER_BYTES = 16;
/** Decoding a file whole holds its decoded samples: ten minutes of 48 kHz stereo is about 230 MB. */
export const WHOLE_DECODE_MAX_SECONDS = 600;

export class LocalCopyTooLong extends Error {
  constructor() {
    super('local_copy_too_long');
  }
}

interface Box {
  type: string;
  body: number;
  end: number;
}

async function* boxesIn(source: ImportSource, from: number, to: number): AsyncGenerator<Box> {
  for (let at = from; at + BOX_HEADER_BYTES <= to; ) {
    const head = await source.read(at, Math.min(LARGE_BOX_HEADER_BYTES, to - at));
    const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
    let size = view.getUint32(0);
    let body = at + BOX_HEADER_BYTES;
    if (size === 1) {
      if (head.length < LARGE_BOX_HEADER_BYTES) throw new CorruptMedia();
      size = Number(view.getBigUint64(8));
      body = at + LARGE_BOX_HEADER_BYTES;
    } else if (size === 0) {
      size = to - at;
    }
    if (size < body - at || at + size > to) throw new CorruptMedia();
    yield { type: ascii(head, 4), body, end: at + size };
    at += size;
  }
}

async function findBox(source: ImportSource, type: string, from: number, to: number): Promise<Box> {
  for await (const box of boxesIn(source, from, to)) if (box.type === type) return box;
  throw new CorruptMedia();
}

async function movieSeconds(source: ImportSource): Promise<number> {
  const moov = await findBox(source, 'moov', 0, source.size);
  const mvhd = await findBox(source, 'mvhd', moov.body, moov.end);
  const head = await source.read(mvhd.body, Math.min(32, mvhd.end - mvhd.body));
  const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
  const wide = head[0] === 1;
  if (head.length < (wide ? 32 : 20)) throw new CorruptMedia();
  const timescale = view.getUint32(wide ? 20 : 12);
  const duration = wide ? Number(view.getBigUint64(24)) : view.getUint32(16);
  if (timescale === 0) throw new CorruptMedia();
  return duration / timescale;
}

export async function openMp4(source: ImportSource): Promise<SegmentedMedia> {
  const durationSeconds = await movieSeconds(source);
  return {
    durationSeconds,
    async *segments(): AsyncGenerator<MediaSegment> {
      if (durationSeconds > WHOLE_DECODE_MAX_SECONDS) throw new LocalCopyTooLong();
      yield { bytes: await source.read(0, source.size), startSeconds: 0, leadSeconds: 0, seconds: durationSeconds };
    },
  };
}
