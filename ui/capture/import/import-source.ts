// A file being imported, read a slice at a time so that no import holds a whole file in the page:
// a picked file through the core by its path, a dropped or browser-chosen file from its blob.
import { base64ToBytes } from '../audio-bytes';
import { bridge } from '../../base/bridge/bridge';
import { extensionOf, mediaTypeOf } from './import-rules';

/** The core's limit for one read is 512 KiB. */
export const SLICE_BYTES = 524_288;

export interface ImportSource {
  name: string;
  size: number;
  type: string;
  /** Set for a file picked through the open-file dialog. */
  path?: string;
  /** Up to `length` bytes from `offset`; fewer only at the end of the file. */
  read(offset: number, length: number): Promise<Uint8Array<ArrayBuffer>>;
  /** The file as a blob, for the browser's own upload; none for a file read through the core. */
  blob?: Blob;
}

export function pathSource(path: string, info: { name: string; sizeBytes: number }): ImportSource {
  return {
    name: info.name,
    size: info.sizeBytes,
    type: mediaTypeOf(extensionOf(info.name)),
    path,
    read: async (offset, length) => {
      const parts: Uint8Array<ArrayBuffer>[] = [];
      let got = 0;
      while (got < length) {
        const piece = base64ToBytes(await bridge.readImportFileSlice(path, offset + got, Math.min(SLICE_BYTES, length - got)));
        if (piece.length === 0) break;
        parts.push(piece);
        got += piece.length;
      }
      return joinBytes(parts, got);
    },
  };
}

export function blobSource(file: File): ImportSource {
  return {
    name: file.name,
    size: file.size,
    type: file.type || mediaTypeOf(extensionOf(file.name)),
    read: async (offset, length) => new Uint8Array(await file.slice(offset, offset + length).arrayBuffer()),
    blob: file,
  };
}

export function joinBytes(parts: Uint8Array[], length = parts.reduce((sum, part) => sum + part.length, 0)): Uint8Array<ArrayBuffer> {
  if (parts.length === 1 && parts[0]!.length === length && parts[0]!.buffer instanceof ArrayBuffer) {
    return parts[0] as Uint8Array<ArrayBuffer>;
  }
  const joined = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    joined.set(part.subarray(0, length - at), at);
    at += part.length;
    if (at >= length) break;
  }
  return joined;
}

/** Reads the whole source in slices of `sliceBytes`, handing each to `take` with the share read so far. */
export async function forEachSlice(
  source: ImportSource,
  take: (bytes: Uint8Array<ArrayBuffer>, offset: number) => void | Promise<void>,
  sliceBytes = SLICE_BYTES,
): Promise<void> {
  for (let offset = 0; offset < source.size; offset += sliceBytes) {
    const bytes = await source.read(offset, Math.min(sliceBytes, source.size - offset));
    if (bytes.length === 0) break;
    await take(bytes, offset);
  }
}
