// Byte and audio helpers shared by the upload, import and playback paths: base64 both ways, a WAV
// writer, decoding a media file to 16 kHz mono, an object URL for WAV bytes and a header lookup.

/** Small enough for `String.fromCharCode.apply`'s argument limit; spreading a typed array is far slower. */
const BASE64_SLICE_BYTES = 8192;
const WAV_HEADER_BYTES = 44;
export const DECODE_SAMPLE_RATE = 16_000;

/** The native base64 conversions of newer engines (WebKitGTK 2.48, Chromium 140), absent from older ones. */
interface NativeBase64 {
  toBase64?: (this: Uint8Array) => string;
}
const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> }).fromBase64;
const nativeToBase64 = (Uint8Array.prototype as NativeBase64).toBase64;

/** Standard base64 (RFC 4648, padded) of the whole array. */
export function bytesToBase64(bytes: Uint8Array): string {
  if (nativeToBase64) return nativeToBase64.call(bytes);
  let binary = '';
  for (let start = 0; start < bytes.length; start += BASE64_SLICE_BYTES) {
    binary += String.fromCharCode.apply(null, bytes.subarray(start, start + BASE64_SLICE_BYTES) as unknown as number[]);
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  if (nativeFromBase64) return nativeFromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

/** The number of bytes that padded base64 text stands for, without decoding it. */
export function base64ByteLength(text: string): number {
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  return (text.length / 4) * 3 - padding;
}

/** The 44-byte header of a 16-bit mono PCM WAV file of `sampleCount` samples. */
export function wavHeader(sampleCount: number, sampleRate: number): Uint8Array<ArrayBuffer> {
  const dataBytes = sampleCount * 2;
  const bytes = new Uint8Array(WAV_HEADER_BYTES);
  const view = new DataView(bytes.buffer);
  const ascii = (offset: number, text: string) => {
    for (let index = 0; index < text.length; index += 1) view.setUint8(offset + index, text.charCodeAt(index));
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, dataBytes, true);
  return bytes;
}

/** Writes the samples as 16-bit little-endian PCM from byte `at`, each clamped to [-1, 1]. */
export function writePcm16(samples: ArrayLike<number>, into: DataView, at: number): void {
  for (let index = 0; index < samples.length; index += 1) {
    const sample = Math.max(-1, Math.min(1, samples[index] ?? 0));
    into.setInt16(at + index * 2, Math.trunc(sample < 0 ? sample * 32_768 : sample * 32_767), true);
  }
}

/** A 16-bit mono PCM WAV file of the samples, each clamped to [-1, 1]. */
export function writeWav(samples: ArrayLike<number>, sampleRate: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(WAV_HEADER_BYTES + samples.length * 2);
  bytes.set(wavHeader(samples.length, sampleRate));
  writePcm16(samples, new DataView(bytes.buffer), WAV_HEADER_BYTES);
  return bytes;
}

export interface DecodedAudio {
  wav: Uint8Array<ArrayBuffer>;
  durationSeconds: number;
}

/** Decodes a whole media file and renders it as one channel at 16 kHz; fails with the decoder's error. */
export async function decodeAudioTo16kMono(file: Blob): Promise<DecodedAudio> {
  const context = new AudioContext();
  let decoded: AudioBuffer;
  try {
    decoded = await context.decodeAudioData(await file.arrayBuffer());
  } finally {
    await context.close().catch(() => {});
  }
  const durationSeconds = decoded.duration;
  const frames = Math.max(1, Math.ceil(durationSeconds * DECODE_SAMPLE_RATE));
  const renderer = new OfflineAudioContext(1, frames, DECODE_SAMPLE_RATE);
  const source = renderer.createBufferSource();
  source.buffer = decoded;
  source.connect(renderer.destination);
  source.start(0);
  const rendered = await renderer.startRendering();
  return { wav: writeWav(rendered.getChannelData(0), DECODE_SAMPLE_RATE), durationSeconds };
}

/** The value of the header whose name matches without regard to case. */
export function findHeader(headers: Record<string, string> | undefined, name: string): string | undefined {
  const wanted = name.toLowerCase();
  for (const [key, value] of Object.entries(headers ?? {})) if (key.toLowerCase() === wanted) return value;
  return undefined;
}
