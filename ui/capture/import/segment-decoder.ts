// The page's decoder for one small piece of an imported file.
import { DECODE_SAMPLE_RATE } from '../audio-bytes';

/** Decodes one small media file into mono samples at 16 kHz. */
export type SegmentDecoder = (bytes: Uint8Array<ArrayBuffer>) => Promise<Float32Array>;

export const decodeSegment: SegmentDecoder = async (bytes) => {
  // The decoder hands audio over at the context's own rate, so a 16 kHz context resamples it.
  const context = new OfflineAudioContext(1, 1, DECODE_SAMPLE_RATE);
  const decoded = await context.decodeAudioData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  if (decoded.numberOfChannels === 1) return decoded.getChannelData(0);
  const mixed = new Float32Array(decoded.length);
  for (let channel = 0; channel < decoded.numberOfChannels; channel += 1) {
    const samples = decoded.getChannelData(channel);
    for (let index = 0; index < mixed.length; index += 1) mixed[index]! += samples[index]! / decoded.numberOfChannels;
  }
  return mixed;
};
