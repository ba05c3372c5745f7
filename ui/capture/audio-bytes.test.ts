import { describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64, findHeader, writeWav } from './audio-bytes';

describe('writeWav', () => {
  it.each([
    { why: 'full scale up is 32767', sample: 1.0, value: 32_767 },
    { why: 'full scale down is -32768', sample: -1.0, value: -32_768 },
    { why: 'a half cuts toward zero', sample: 0.5, value: 16_383 },
    { why: 'beyond full scale is clamped', sample: 3, value: 32_767 },
    { why: 'below full scale is clamped', sample: -3, value: -32_768 },
  ])('$why', ({ sample, value }) => {
    const view = new DataView(writeWav([sample], 16_000).buffer);
    expect(view.getInt16(44, true)).toBe(value);
  });

  it('writes the 44-byte mono 16-bit header', () => {
    const bytes = writeWav([0, 0, 0], 16_000);
    const view = new DataView(bytes.buffer);
    const ascii = (offset: number) => String.fromCharCode(...bytes.subarray(offset, offset + 4));
    expect(bytes.byteLength).toBe(50);
    expect([ascii(0), ascii(8), ascii(12), ascii(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([view.getUint32(4, true), view.getUint32(16, true), view.getUint16(20, true), view.getUint16(22, true)]).toEqual([42, 16, 1, 1]);
    expect([view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)]).toEqual([16_000, 32_000, 2, 16]);
    expect(view.getUint32(40, true)).toBe(6);
  });
});

describe('base64', () => {
  it.each([0, 1, 2, 3, 32_768, 100_001])('round-trips %i bytes through the standard encoding', (size) => {
    const bytes = Uint8Array.from({ length: size }, (_, index) => (index * 31) % 256);
    const text = bytesToBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
    expect(base64ToBytes(text)).toEqual(bytes);
  });
});

describe('findHeader', () => {
  it('matches names without regard to case', () => {
    expect(findHeader({ 'content-type': 'audio/ogg' }, 'Content-Type')).toBe('audio/ogg');
    expect(findHeader({ 'x-other': '1' }, 'Content-Type')).toBeUndefined();
    expect(findHeader(undefined, 'Content-Type')).toBeUndefined();
  });
});
