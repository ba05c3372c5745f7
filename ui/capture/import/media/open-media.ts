// The length of an imported file and its audio in decodable pieces, by the file's format.
import { extensionOf } from '../import-rules';
import type { ImportSource } from '../import-source';
import { CorruptMedia, type SegmentedMedia } from './media-segment';
import { openMp3 } from './mp3';
import { openMp4 } from './mp4';
import { openWav } from './wav';

const OPENERS: Record<string, (source: ImportSource) => Promise<SegmentedMedia>> = {
  wav: openWav,
  mp3: openMp3,
  m4a: openMp4,
  mp4: openMp4,
  mov: openMp4,
};

/** Reading the headers never takes this long on a healthy disk. */
export const MEDIA_READ_TIMEOUT_MS = 20_000;

/** Fails with "corrupt_media" for a file that is not what its name says or has no length, "media_timeout" when its headers do not arrive. */
export async function openMedia(source: ImportSource, timeoutMs = MEDIA_READ_TIMEOUT_MS): Promise<SegmentedMedia> {
  const open = OPENERS[extensionOf(source.name)];
  if (!open) throw new CorruptMedia();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('media_timeout')), timeoutMs);
  });
  try {
    const media = await Promise.race([
      open(source).catch((error: unknown) => {
        // A header that points outside its file ends a read out of range.
        throw error instanceof RangeError ? new CorruptMedia() : error;
      }),
      timeout,
    ]);
    if (!Number.isFinite(media.durationSeconds) || media.durationSeconds <= 0) throw new CorruptMedia();
    return media;
  } finally {
    clearTimeout(timer);
  }
}
