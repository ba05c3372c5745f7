// MPEG-4 and QuickTime files (M4A, MP4, MOV): the movie's tables read by mp4box, and the AAC track's
// frames cut into short ADTS streams that the page's decoder reads. Only the movie's tables and one
// run of frames at a time are read, so a file of any length costs the same memory.
import { createFile, MP4BoxBuffer, type Sample } from 'mp4box';
import type { ImportSource } from '../import-source';
import { type CodedFrame, CorruptMedia, framesInSegments, READ_BYTES, type SegmentedMedia } from './media-segment';

/** An AAC frame overlaps the one before it: two frames of lead-in settle the decoder. */
const LEAD_FRAMES = 2;
const ADTS_HEADER_BYTES = 7;
const MAX_ADTS_FRAME_BYTES = 8_191;
/** The sampling rate indexes of MPEG-4 audio; index 15 means the rate is written out instead. */
const EXPLICIT_RATE_INDEX = 15;
const AAC_SBR = 5;
const AAC_PS = 29;
const DECODER_CONFIG_TAG = 4;
const DECODER_SPECIFIC_INFO_TAG = 5;

/** The file is imported, but its audio is nothing the page can keep a copy of (another codec, an unusual layout). */
export class NoLocalCopy extends Error {
  constructor() {
    super('import_no_local_copy');
  }
}

/** What an ADTS header needs from the track's AudioSpecificConfig. */
interface AdtsConfig {
  profile: number;
  rateIndex: number;
  channels: number;
}

/** The audio track's frames where they lie in the file, kept in typed arrays rather than mp4box's objects. */
interface FrameTable {
  offsets: Float64Array;
  sizes: Uint32Array;
  starts: Float64Array;
  durations: Float64Array;
}

interface AudioTrack {
  codec: string;
  config: Uint8Array | null;
  samples: Sample[];
}

interface MovieTables {
  durationSeconds: number;
  audio: AudioTrack | null;
}

/** The movie header's tables; mp4box answers where it wants to read next, stepping over media data to a header at the end. */
async function readMovie(source: ImportSource): Promise<MovieTables> {
  const file = createFile();
  try {
    for (let offset = 0; !file.moov && offset < source.size; ) {
      const bytes = await source.read(offset, Math.min(READ_BYTES, source.size - offset));
      if (bytes.length === 0) break;
      const own = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes.buffer : bytes.slice().buffer;
      const next = file.appendBuffer(MP4BoxBuffer.fromArrayBuffer(own, offset), offset + bytes.length >= source.size);
      offset = next > offset ? next : offset + bytes.length;
    }
  } catch {
    // mp4box throws on tables it cannot follow.
    throw new CorruptMedia();
  }
  const mvhd = file.moov?.mvhd;
  if (!mvhd?.timescale) throw new CorruptMedia();
  const trak = file.moov.traks.find((candidate) => candidate.mdia?.hdlr?.handler === 'soun');
  const entry = trak?.mdia?.minf?.stbl?.stsd?.entries?.[0] as
    | { getCodec?(): string; esds?: { esd?: { findDescriptor(tag: number): { findDescriptor(tag: number): { data?: unknown } | undefined } | undefined } } }
    | undefined;
  const config = entry?.esds?.esd?.findDescriptor(DECODER_CONFIG_TAG)?.findDescriptor(DECODER_SPECIFIC_INFO_TAG)?.data;
  return {
    durationSeconds: mvhd.duration / mvhd.timescale,
    audio: trak ? { codec: entry?.getCodec?.() ?? '', config: config instanceof Uint8Array ? config : null, samples: trak.samples ?? [] } : null,
  };
}

/** The ADTS form of an AAC track, or none when its audio cannot travel in ADTS. */
export function adtsConfigOf(codec: string, config: Uint8Array | null): AdtsConfig | null {
  if (!codec.startsWith('mp4a.40.') || !config || config.length < 2) return null;
  const objectType = config[0]! >> 3;
  const rateIndex = ((config[0]! & 7) << 1) | (config[1]! >> 7);
  const channels = (config[1]! >> 3) & 15;
  // HE-AAC travels as its AAC core; the decoder finds the rest in the frames.
  const coreType = objectType === AAC_SBR || objectType === AAC_PS ? 2 : objectType;
  if (coreType < 1 || coreType > 4 || rateIndex >= EXPLICIT_RATE_INDEX || channels === 0 || channels > 7) return null;
  return { profile: coreType - 1, rateIndex, channels };
}

function frameTable(samples: Sample[]): FrameTable {
  const table: FrameTable = {
    offsets: new Float64Array(samples.length),
    sizes: new Uint32Array(samples.length),
    starts: new Float64Array(samples.length),
    durations: new Float64Array(samples.length),
  };
  samples.forEach((sample, index) => {
    table.offsets[index] = sample.offset;
    table.sizes[index] = sample.size;
    table.starts[index] = sample.dts / sample.timescale;
    table.durations[index] = sample.duration / sample.timescale;
  });
  return table;
}

function adtsHeader({ profile, rateIndex, channels }: AdtsConfig, payloadBytes: number): Uint8Array {
  const length = ADTS_HEADER_BYTES + payloadBytes;
  return Uint8Array.of(
    0xff,
    0xf1,
    (profile << 6) | (rateIndex << 2) | (channels >> 2),
    ((channels & 3) << 6) | (length >> 11),
    (length >> 3) & 0xff,
    ((length & 7) << 5) | 0x1f,
    0xfc,
  );
}

/** The frames as one ADTS stream, read a run of neighbouring frames at a time. */
async function adtsStream(source: ImportSource, config: AdtsConfig, frames: CodedFrame[]): Promise<Uint8Array<ArrayBuffer>> {
  const stream = new Uint8Array(frames.reduce((total, frame) => total + ADTS_HEADER_BYTES + frame.length, 0));
  let at = 0;
  for (let index = 0; index < frames.length; ) {
    let runEnd = index + 1;
    while (runEnd < frames.length && frames[runEnd]!.offset === frames[runEnd - 1]!.offset + frames[runEnd - 1]!.length) runEnd += 1;
    const runStart = frames[index]!.offset;
    const run = await source.read(runStart, frames[runEnd - 1]!.offset + frames[runEnd - 1]!.length - runStart);
    for (; index < runEnd; index += 1) {
      const from = frames[index]!.offset - runStart;
      const frame = run.subarray(from, from + frames[index]!.length);
      if (frame.length !== frames[index]!.length) throw new CorruptMedia();
      stream.set(adtsHeader(config, frame.length), at);
      stream.set(frame, at + ADTS_HEADER_BYTES);
      at += ADTS_HEADER_BYTES + frame.length;
    }
  }
  return stream;
}

function* framesOf(table: FrameTable): Generator<CodedFrame> {
  for (let index = 0; index < table.sizes.length; index += 1)
    yield { offset: table.offsets[index]!, length: table.sizes[index]!, startSeconds: table.starts[index]!, seconds: table.durations[index]! };
}

export async function openMp4(source: ImportSource): Promise<SegmentedMedia> {
  const { durationSeconds, audio } = await readMovie(source);
  const config = audio ? adtsConfigOf(audio.codec, audio.config) : null;
  const fits = audio?.samples.every((sample) => sample.size <= MAX_ADTS_FRAME_BYTES - ADTS_HEADER_BYTES);
  const table = config && fits ? frameTable(audio!.samples) : null;
  return {
    durationSeconds,
    async *segments() {
      if (!config || !table || table.sizes.length === 0) throw new NoLocalCopy();
      yield* framesInSegments(framesOf(table), LEAD_FRAMES, (run) => adtsStream(source, config, run));
    },
  };
}
