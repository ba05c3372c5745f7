// The SHA-256 of an imported file, read a slice at a time so that no file is held whole.
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';
import { forEachSlice, type ImportSource } from './import-source';

/** 64 lower-case hexadecimal characters; `progress` hears the share read after each slice (1 for an empty file). */
export async function sha256OfSource(source: ImportSource, progress: (share: number) => void): Promise<string> {
  const digest = sha256.create();
  await forEachSlice(source, (bytes, offset) => {
    digest.update(bytes);
    progress((offset + bytes.length) / Math.max(1, source.size));
  });
  if (source.size === 0) progress(1);
  return bytesToHex(digest.digest());
}
