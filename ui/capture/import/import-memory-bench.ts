// The page of the import memory benchmark (bench/import_memory.sh): a long tone, a WAV file made in
// the page or an M4A file that the benchmark serves, imported as a local copy piece by piece, or
// decoded whole as a reference. The core is played in the page and keeps nothing, so what the
// renderer holds is the import's own.
import { decodeAudioTo16kMono, wavHeader } from '../audio-bytes';
import type { ImportSource } from './import-source';
import { storeLocalCopy } from './local-copy';
import { openMedia } from './media/open-media';

Object.assign(window, {
  __MERVALO_SHELL__: { label: 'main' },
  webkit: {
    messageHandlers: {
      mervalo: { postMessage: async ({ cmd }: { cmd: string }) => ({ ok: true, value: cmd === 'begin_import_audio_store' ? 'bench' : null }) },
    },
  },
});

/** A mono 16-bit WAV file of a 440 Hz tone, its samples made as they are read. */
function toneWav(seconds: number, rate: number): ImportSource {
  const frames = seconds * rate;
  const header = wavHeader(frames, rate);
  const size = header.length + frames * 2;
  return {
    name: 'tone.wav',
    size,
    type: 'audio/wav',
    read: async (offset, length) => {
      const bytes = new Uint8Array(Math.max(0, Math.min(length, size - offset)));
      const view = new DataView(bytes.buffer);
      for (let at = 0; at < bytes.length; at += 1) {
        const position = offset + at;
        if (position < header.length) {
          bytes[at] = header[position]!;
        } else if ((position - header.length) % 2 === 0 && at + 1 < bytes.length) {
          const frame = (position - header.length) / 2;
          view.setInt16(at, Math.round(8_000 * Math.sin((2 * Math.PI * 440 * frame) / rate)), true);
          at += 1;
        }
      }
      return bytes;
    },
  };
}

/** An M4A file the benchmark serves, read in ranges as the core's slices would be. */
async function servedM4a(seconds: number): Promise<ImportSource> {
  const url = `/media/tone-${seconds}.m4a`;
  const size = Number((await fetch(url, { method: 'HEAD' })).headers.get('content-length'));
  return {
    name: 'tone.m4a',
    size,
    type: 'audio/mp4',
    read: async (offset, length) =>
      new Uint8Array(await (await fetch(url, { headers: { Range: `bytes=${offset}-${Math.min(size, offset + length) - 1}` } })).arrayBuffer()),
  };
}

async function sourceOf(format: 'wav' | 'm4a', seconds: number, rate: number): Promise<ImportSource> {
  return format === 'wav' ? toneWav(seconds, rate) : servedM4a(seconds);
}

async function inParts(source: ImportSource): Promise<void> {
  const media = await openMedia(source);
  await storeLocalCopy(media, { meetingId: 'bench', title: 'bench' }, () => {});
}

/** The reference: the whole file in the page, decoded at once. */
async function whole(source: ImportSource): Promise<void> {
  const parts: Uint8Array<ArrayBuffer>[] = [];
  for (let offset = 0; offset < source.size; offset += 8_388_608) parts.push(await source.read(offset, Math.min(8_388_608, source.size - offset)));
  await decodeAudioTo16kMono(new Blob(parts, { type: source.type }));
}

Object.assign(window, {
  runImportBench: async (mode: 'parts' | 'whole', seconds: number, rate: number, format: 'wav' | 'm4a' = 'wav') => {
    const source = await sourceOf(format, seconds, rate);
    const started = performance.now();
    await (mode === 'parts' ? inParts(source) : whole(source));
    return performance.now() - started;
  },
});
