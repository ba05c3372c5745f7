// A stretch of an imported file cut out as a small file of its own that the page's decoder reads,
// with a little audio before the stretch so the decoder has settled by the time it begins.

export interface MediaSegment {
  /** A complete file in the original format holding the stretch and its lead-in. */
  bytes: Uint8Array<ArrayBuffer>;
  /** Where the stretch starts in the whole file, in seconds. */
  startSeconds: number;
  /** Decoded audio before the stretch, in seconds, to be dropped. */
  leadSeconds: number;
  /** The stretch's own length in seconds; what the decoder gives beyond it is context. */
  seconds: number;
}

export interface SegmentedMedia {
  durationSeconds: number;
  segments(): AsyncGenerator<MediaSegment>;
}

export class CorruptMedia extends Error {
  constructor() {
    super('corrupt_media');
  }
}

export function ascii(bytes: Uint8Array, at: number, length = 4): string {
  return String.fromCharCode(...bytes.subarray(at, at + length));
}
