// The imported meeting's local copy: its audio decoded a piece at a time into 16 kHz mono and
// staged in the core as one WAV file, so that even a five-hour file never sits decoded in the page.
import { bytesToBase64, DECODE_SAMPLE_RATE, wavHeader, writePcm16 } from '../audio-bytes';
import { bridge } from '../../base/bridge/bridge';
import type { SegmentedMedia } from './media/media-segment';
import { decodeSegment, type SegmentDecoder } from './segment-decoder';

/** Under the core's limit of 2 MiB per staged piece. */
export const STAGING_PIECE_BYTES = 524_288;

/** Sends the WAV file to the core's staging in pieces as its samples arrive. */
class StagedWav {
  private piece = new Uint8Array(STAGING_PIECE_BYTES);
  private filled = 0;
  written = 0;

  constructor(
    private readonly stagingId: string,
    readonly total: number,
  ) {}

  async begin(): Promise<void> {
    await this.add(wavHeader(this.total, DECODE_SAMPLE_RATE));
  }

  /** Adds samples up to the announced total; anything beyond it is dropped. */
  async samples(samples: Float32Array): Promise<void> {
    const wanted = samples.subarray(0, this.total - this.written);
    const bytes = new Uint8Array(wanted.length * 2);
    writePcm16(wanted, new DataView(bytes.buffer), 0);
    this.written += wanted.length;
    await this.add(bytes);
  }

  async silence(count: number): Promise<void> {
    for (let left = Math.min(count, this.total - this.written); left > 0; left -= STAGING_PIECE_BYTES / 2) {
      await this.samples(new Float32Array(Math.min(left, STAGING_PIECE_BYTES / 2)));
    }
  }

  async end(): Promise<void> {
    await this.silence(this.total - this.written);
    if (this.filled > 0) await this.send(this.piece.subarray(0, this.filled));
  }

  private async add(bytes: Uint8Array): Promise<void> {
    for (let at = 0; at < bytes.length; ) {
      const take = Math.min(bytes.length - at, STAGING_PIECE_BYTES - this.filled);
      this.piece.set(bytes.subarray(at, at + take), this.filled);
      this.filled += take;
      at += take;
      if (this.filled === STAGING_PIECE_BYTES) {
        await this.send(this.piece);
        this.filled = 0;
      }
    }
  }

  private async send(bytes: Uint8Array): Promise<void> {
    await bridge.appendImportAudioStore(this.stagingId, bytesToBase64(bytes));
  }
}

export interface LocalCopyTarget {
  meetingId: string;
  title: string;
}

/**
 * Stages the whole media as a WAV file of exactly its measured length, each piece placed at its own
 * time (a piece that decodes short leaves silence, one that decodes long is cut), and stores it as
 * the meeting's local audio. `progress` hears the share written so far.
 */
export async function storeLocalCopy(
  media: SegmentedMedia,
  target: LocalCopyTarget,
  progress: (share: number) => void,
  decode: SegmentDecoder = decodeSegment,
): Promise<void> {
  const total = Math.max(1, Math.ceil(media.durationSeconds * DECODE_SAMPLE_RATE));
  const segments = media.segments();
  // The first piece comes before the staging: media that keeps no copy says so there, leaving nothing behind.
  const first = await segments.next();
  const stagingId = await bridge.beginImportAudioStore();
  const wav = new StagedWav(stagingId, total);
  await wav.begin();
  for (let next = first; !next.done; next = await segments.next()) {
    const segment = next.value;
    const decoded = await decode(segment.bytes);
    const start = Math.round(segment.startSeconds * DECODE_SAMPLE_RATE);
    const lead = Math.round(segment.leadSeconds * DECODE_SAMPLE_RATE);
    const end = start + Math.round(segment.seconds * DECODE_SAMPLE_RATE);
    if (wav.written < start) await wav.silence(start - wav.written);
    const from = lead + Math.max(0, wav.written - start);
    await wav.samples(decoded.subarray(from, Math.max(from, lead + end - start)));
    progress(wav.written / total);
  }
  await wav.end();
  await bridge.finishImportAudioStore({
    stagingId,
    meetingId: target.meetingId,
    title: target.title,
    durationMs: Math.max(1, Math.round(media.durationSeconds * 1000)),
  });
}
