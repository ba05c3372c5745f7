// MPEG audio files (MP3): the length from the first frame's header, and the frames cut into short
// files of their own. Each cut starts a few frames early, since a frame may borrow bits from the
// frames before it and its sound overlaps theirs; the decoded lead-in is dropped again.
import type { ImportSource } from '../import-source';
import { ascii, type CodedFrame, CorruptMedia, framesInSegments, READ_BYTES, type SegmentedMedia } from './media-segment';

/** The bit reservoir reaches back at most 511 bytes: eight frames cover it even at low bit rates. */
const LEAD_FRAMES = 8;
const ID3V2_HEADER_BYTES = 10;
const ID3V1_BYTES = 128;
/** Where a stream starts may be hidden behind junk; this much is searched for two frames in a row. */
const SYNC_SEARCH_BYTES = 262_144;

const BITRATES_KBPS = {
  v1l1: [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
  v1l2: [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
  v1l3: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  v2l1: [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
  v2l23: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};
const SAMPLE_RATES: Record<number, number[]> = { 3: [44_100, 48_000, 32_000], 2: [22_050, 24_000, 16_000], 0: [11_025, 12_000, 8_000] };

export interface FrameHeader {
  length: number;
  samples: number;
  sampleRate: number;
  bitrateKbps: number;
  mono: boolean;
  mpeg1: boolean;
}

/** The header of a frame at `at`, or none when the four bytes are not one (free-format frames included). */
export function frameHeaderAt(bytes: Uint8Array, at: number): FrameHeader | null {
  if (at + 4 > bytes.length || bytes[at] !== 0xff || (bytes[at + 1]! & 0xe0) !== 0xe0) return null;
  const version = (bytes[at + 1]! >> 3) & 3;
  const layer = (bytes[at + 1]! >> 1) & 3;
  const bitrateIndex = bytes[at + 2]! >> 4;
  const rateIndex = (bytes[at + 2]! >> 2) & 3;
  if (version === 1 || layer === 0 || bitrateIndex === 0 || bitrateIndex === 15 || rateIndex === 3) return null;
  const mpeg1 = version === 3;
  const layerNumber = 4 - layer;
  const table = mpeg1 ? [BITRATES_KBPS.v1l1, BITRATES_KBPS.v1l2, BITRATES_KBPS.v1l3][layerNumber - 1]! : layerNumber === 1 ? BITRATES_KBPS.v2l1 : BITRATES_KBPS.v2l23;
  const bitrateKbps = table[bitrateIndex]!;
  const sampleRate = SAMPLE_RATES[version]![rateIndex]!;
  const padding = (bytes[at + 2]! >> 1) & 1;
  const samples = layerNumber === 1 ? 384 : layerNumber === 3 && !mpeg1 ? 576 : 1152;
  const length =
    layerNumber === 1
      ? (Math.floor((12 * bitrateKbps * 1000) / sampleRate) + padding) * 4
      : Math.floor(((samples / 8) * bitrateKbps * 1000) / sampleRate) + padding;
  return { length, samples, sampleRate, bitrateKbps, mono: (bytes[at + 3]! >> 6) === 3, mpeg1 };
}

/** The frame count of a Xing/Info or VBRI header in the first frame, which encoders write for variable bit rates. */
function framesInInfoHeader(bytes: Uint8Array, at: number, header: FrameHeader): number | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const xing = at + 4 + (header.mpeg1 ? (header.mono ? 17 : 32) : header.mono ? 9 : 17);
  const tag = ascii(bytes, xing);
  if ((tag === 'Xing' || tag === 'Info') && xing + 12 <= bytes.length && (view.getUint32(xing + 4) & 1) === 1) return view.getUint32(xing + 8);
  if (ascii(bytes, at + 36) === 'VBRI' && at + 36 + 18 <= bytes.length) return view.getUint32(at + 36 + 14);
  return null;
}

function id3v2Bytes(head: Uint8Array): number {
  if (head.length < ID3V2_HEADER_BYTES || ascii(head, 0, 3) !== 'ID3') return 0;
  const size = ((head[6]! & 0x7f) << 21) | ((head[7]! & 0x7f) << 14) | ((head[8]! & 0x7f) << 7) | (head[9]! & 0x7f);
  const footer = (head[5]! & 0x10) !== 0 ? ID3V2_HEADER_BYTES : 0;
  return ID3V2_HEADER_BYTES + size + footer;
}

/** Reads ahead in large slices so that walking the frames costs few reads. */
class ReadAhead {
  private bytes = new Uint8Array(0);
  private start = 0;

  constructor(private readonly source: ImportSource) {}

  async at(offset: number, length: number): Promise<{ bytes: Uint8Array; at: number }> {
    if (offset < this.start || offset + length > this.start + this.bytes.length) {
      this.start = offset;
      this.bytes = await this.source.read(offset, Math.min(Math.max(length, READ_BYTES), this.source.size - offset));
    }
    return { bytes: this.bytes, at: offset - this.start };
  }
}

interface StreamStart {
  offset: number;
  header: FrameHeader;
  /** A first frame that only carries the Xing/Info or VBRI header holds no sound. */
  infoFrames: number | null;
}

async function findStreamStart(source: ImportSource): Promise<StreamStart> {
  const reader = new ReadAhead(source);
  const skip = id3v2Bytes((await reader.at(0, Math.min(ID3V2_HEADER_BYTES, source.size))).bytes);
  const end = Math.min(source.size, skip + SYNC_SEARCH_BYTES);
  for (let offset = skip; offset + 4 <= end; offset += 1) {
    const { bytes, at } = await reader.at(offset, 4);
    const header = frameHeaderAt(bytes, at);
    if (!header) continue;
    const next = await reader.at(offset + header.length, 4);
    if (offset + header.length + 4 <= source.size && !frameHeaderAt(next.bytes, next.at)) continue;
    const first = await reader.at(offset, Math.min(header.length, source.size - offset));
    return { offset, header, infoFrames: framesInInfoHeader(first.bytes.subarray(first.at, first.at + header.length), 0, header) };
  }
  throw new CorruptMedia();
}

/** The frames one after the other, each lasting as long; bytes between frames that are no frame (tags, junk) are stepped over. */
async function* framesFrom(source: ImportSource, offset: number, secondsPerFrame: number): AsyncGenerator<CodedFrame> {
  const reader = new ReadAhead(source);
  for (let index = 0; offset + 4 <= source.size; ) {
    const { bytes, at } = await reader.at(offset, 4);
    const header = frameHeaderAt(bytes, at);
    if (!header || offset + header.length > source.size) {
      offset += 1;
      continue;
    }
    yield { offset, length: header.length, startSeconds: index * secondsPerFrame, seconds: secondsPerFrame };
    index += 1;
    offset += header.length;
  }
}

export async function openMp3(source: ImportSource): Promise<SegmentedMedia> {
  const start = await findStreamStart(source);
  const { header } = start;
  const firstSound = start.infoFrames === null ? start.offset : start.offset + header.length;
  const tail = source.size - firstSound > ID3V1_BYTES ? await source.read(source.size - ID3V1_BYTES, 3) : new Uint8Array(0);
  const soundBytes = source.size - firstSound - (ascii(tail, 0, 3) === 'TAG' ? ID3V1_BYTES : 0);
  // Without a frame count the stream is taken to keep its first frame's bit rate, as players do.
  const durationSeconds =
    start.infoFrames !== null ? (start.infoFrames * header.samples) / header.sampleRate : (soundBytes * 8) / (header.bitrateKbps * 1000);
  const secondsPerFrame = header.samples / header.sampleRate;
  return {
    durationSeconds,
    segments: () =>
      framesInSegments(framesFrom(source, firstSound, secondsPerFrame), LEAD_FRAMES, (run) => {
        const first = run[0]!;
        const last = run.at(-1)!;
        return source.read(first.offset, last.offset + last.length - first.offset);
      }),
  };
}
