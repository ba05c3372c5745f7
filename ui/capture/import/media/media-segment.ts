// A stretch of an imported file cut out as a small file of its own that the page's decoder reads,
// with a little audio before the stretch so the decoder has settled by the time it begins.

/** The length of the stretches that coded formats are cut into. */
const SEGMENT_SECONDS = 30;
/** Files are read in slices of this size, so that walking them costs few reads. */
export const READ_BYTES = 1_048_576;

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

/** One coded frame of a compressed stream: where it lies in the file and when it sounds. */
export interface CodedFrame {
  offset: number;
  length: number;
  startSeconds: number;
  seconds: number;
}

/**
 * Cuts a stream of frames into stretches of about SEGMENT_SECONDS, each led in by the last
 * `leadFrames` frames of the one before; `cut` makes a run of frames a file the decoder reads.
 * Only one stretch's frames are held at a time.
 */
export async function* framesInSegments(
  frames: AsyncIterable<CodedFrame> | Iterable<CodedFrame>,
  leadFrames: number,
  cut: (run: CodedFrame[]) => Promise<Uint8Array<ArrayBuffer>>,
): AsyncGenerator<MediaSegment> {
  let run: CodedFrame[] = [];
  let lead = 0;
  let seconds = 0;
  const segment = async (): Promise<MediaSegment> => ({
    bytes: await cut(run),
    startSeconds: run[lead]!.startSeconds,
    leadSeconds: run[lead]!.startSeconds - run[0]!.startSeconds,
    seconds,
  });
  for await (const frame of frames) {
    run.push(frame);
    seconds += frame.seconds;
    if (seconds < SEGMENT_SECONDS) continue;
    yield await segment();
    run = leadFrames > 0 ? run.slice(-leadFrames) : [];
    lead = run.length;
    seconds = 0;
  }
  if (run.length > lead) yield await segment();
}
