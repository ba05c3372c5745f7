// The import's rules, its digest, and how it reads and cuts media files.
import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { ApiError } from '../../base/api/api-error';
import { uiStrings } from '../../base/strings/ui-strings';
import { bytesSource, gstreamerMp4, mp3Fixture, virtualWav, wavHeaderFor } from './import-test-files';
import { fileSizeText, importErrorText, keepsLocalCopy, MAX_IMPORT_BYTES, refusalOf, registeredSeconds } from './import-rules';
import { type MediaSegment } from './media/media-segment';
import { frameHeaderAt } from './media/mp3';
import { NoLocalCopy } from './media/mp4';
import { openMedia } from './media/open-media';
import { sha256OfSource } from './file-digest';
import { CommandError } from '../../base/bridge/shell';

const errors = uiStrings.import.errors;

describe('what may be imported', () => {
  it.each([
    { why: 'exactly 2 GiB', extension: 'wav', size: MAX_IMPORT_BYTES, refusal: null },
    { why: 'one byte more', extension: 'wav', size: MAX_IMPORT_BYTES + 1, refusal: errors.tooLarge },
    { why: 'capital letters', extension: 'MOV', size: 10, refusal: null },
    { why: 'another format', extension: 'ogg', size: 10, refusal: errors.unsupported },
    { why: 'no extension', extension: '', size: 10, refusal: errors.unsupported },
  ])('$why', ({ extension, size, refusal }) => {
    expect(refusalOf(extension, size)).toBe(refusal);
  });

  it.each([
    { seconds: 0.3, registered: 1 },
    { seconds: 1, registered: 1 },
    { seconds: 17_999.2, registered: 18_000 },
    { seconds: 18_000, registered: 18_000 },
  ])('a length of $seconds s is registered as $registered s', ({ seconds, registered }) => {
    expect(registeredSeconds(seconds)).toBe(registered);
  });

  it.each([
    { name: 'meeting.MOV', kept: false },
    { name: 'meeting.mov', kept: false },
    { name: 'meeting.mov.mp4', kept: true },
    { name: 'meeting.wav', kept: true },
  ])('$name keeps a local copy: $kept', ({ name, kept }) => {
    expect(keepsLocalCopy(name)).toBe(kept);
  });

  it.each([
    { bytes: 0, text: '0.0 MB' },
    { bytes: 5_505_024, text: '5.3 MB' },
    { bytes: 1_073_741_823, text: '1024.0 MB' },
    { bytes: MAX_IMPORT_BYTES, text: '2.0 GB' },
  ])('$bytes bytes read $text', ({ bytes, text }) => {
    expect(fileSizeText(bytes)).toBe(text);
  });
});

describe('import error texts', () => {
  it.each([
    { failure: new ApiError('file_too_large', 413, false), text: errors.tooLarge },
    { failure: new ApiError('meeting_too_long', 422, false), text: errors.tooLong },
    { failure: new ApiError('unsupported_media', 415, false), text: errors.unsupported },
    { failure: new Error('corrupt_media'), text: errors.corrupt },
    { failure: new Error('media_timeout'), text: errors.corrupt },
    { failure: new Error('meeting_too_long'), text: errors.tooLong },
    { failure: new ApiError('offline', 0, true), text: errors.offline },
    { failure: new ApiError('unauthorized', 401, false), text: uiStrings.errors.unauthorized },
    { failure: new ApiError('question_too_long', 400, false), text: uiStrings.errors.questionTooLong },
    { failure: new ApiError('upload_failed', 503, true), text: errors.failed },
    { failure: { code: 'storage_failure', hint: null }, text: errors.failed },
    { failure: new CommandError({ code: 'internal', hint: 'file_too_large' }), text: errors.tooLarge },
    { failure: new CommandError({ code: 'internal', hint: 'unsupported_media' }), text: errors.unsupported },
    { failure: new CommandError({ code: 'not_found', hint: null }), text: errors.failed },
  ])('$failure.code$failure.message', ({ failure, text }) => {
    expect(importErrorText(failure)).toBe(text);
  });
});

describe('the digest read a slice at a time', () => {
  it.each([0, 1, 524_288, 1_200_003])('matches the whole digest for %d bytes', async (length) => {
    const data = Uint8Array.from({ length }, (_, index) => (index * 31 + 7) & 255);
    const shares: number[] = [];
    expect(await sha256OfSource(bytesSource('call.wav', data), (share) => shares.push(share))).toBe(createHash('sha256').update(data).digest('hex'));
    expect(shares.at(-1)).toBe(1);
  });
});

async function allSegments(segments: AsyncGenerator<MediaSegment>): Promise<MediaSegment[]> {
  const all: MediaSegment[] = [];
  for await (const segment of segments) all.push(segment);
  return all;
}

describe('WAV files', () => {
  it('cuts 70 s into three pieces with context on each side', async () => {
    const media = await openMedia(virtualWav('long.wav', 70 * 1_000, 1_000));
    expect(media.durationSeconds).toBe(70);
    const segments = await allSegments(media.segments());
    expect(segments.map(({ startSeconds, leadSeconds, seconds }) => ({ startSeconds, leadSeconds, seconds }))).toEqual([
      { startSeconds: 0, leadSeconds: 0, seconds: 30 },
      { startSeconds: 30, leadSeconds: 0.05, seconds: 30 },
      { startSeconds: 60, leadSeconds: 0.05, seconds: 10 },
    ]);
    // Each piece is a WAV file of its own: 44 bytes of header, then its samples with their context.
    expect(segments.map((segment) => segment.bytes.length - 44)).toEqual([30_050, 30_100, 10_050]);
    expect(new TextDecoder().decode(segments[1]!.bytes.subarray(0, 4))).toBe('RIFF');
  });

  it.each([
    { why: 'a streamed file leaves the size unset', declaredBytes: 0, seconds: 2 },
    { why: 'a cut-off file declares more than it has', declaredBytes: 1_000_000, seconds: 2 },
    { why: 'an odd byte at the end is no frame', declaredBytes: 32_001, seconds: 2 },
  ])('$why', async ({ declaredBytes, seconds }) => {
    const bytes = new Uint8Array(44 + 32_000 + 1);
    bytes.set(wavHeaderFor(16_000, { declaredBytes }));
    expect((await openMedia(bytesSource('cut.wav', bytes))).durationSeconds).toBe(seconds);
  });

  it.each([
    { why: 'not a RIFF file', bytes: new TextEncoder().encode('ID3 this is no wave file at all, just text.....') },
    { why: 'no samples', bytes: wavHeaderFor(0) },
    { why: 'an empty file', bytes: new Uint8Array(0) },
  ])('$why is corrupt', async ({ bytes }) => {
    await expect(openMedia(bytesSource('bad.wav', bytes))).rejects.toThrow('corrupt_media');
  });
});

describe('MP3 files', () => {
  const SECONDS_PER_FRAME = 1152 / 44_100;

  it('takes the frame count of the Xing header and cuts every frame into pieces', async () => {
    const media = await openMedia(bytesSource('tone.mp3', mp3Fixture()));
    expect(media.durationSeconds).toBeCloseTo(116 * SECONDS_PER_FRAME, 6);
    const segments = await allSegments(media.segments());
    expect(segments).toHaveLength(1);
    expect(segments[0]!.seconds).toBeCloseTo(116 * SECONDS_PER_FRAME, 6);
    // The info frame holds no sound and is left out.
    expect(frameHeaderAt(segments[0]!.bytes, 0)).not.toBeNull();
    expect(new TextDecoder().decode(segments[0]!.bytes.subarray(36, 40))).not.toBe('Xing');
  });

  it('measures a constant bit rate without an info header, after an ID3 tag', async () => {
    const fixture = mp3Fixture();
    const first = frameHeaderAt(fixture, 0)!;
    // Frames of one bit rate, as a constant-rate encoder writes them, behind a 20-byte ID3v2 tag.
    const frame = fixture.subarray(first.length, first.length + frameHeaderAt(fixture, first.length)!.length);
    const header = frameHeaderAt(frame, 0)!;
    const frames = 2_000;
    const tag = Uint8Array.from([0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 0, 10, ...new Array(10).fill(0)]);
    const file = new Uint8Array(tag.length + frames * frame.length);
    file.set(tag);
    for (let index = 0; index < frames; index += 1) file.set(frame, tag.length + index * frame.length);
    const media = await openMedia(bytesSource('cbr.mp3', file));
    expect(media.durationSeconds).toBeCloseTo((frames * frame.length * 8) / (header.bitrateKbps * 1000), 6);
    const segments = await allSegments(media.segments());
    const perSegment = Math.ceil(30 / SECONDS_PER_FRAME);
    expect(segments.map((segment) => Math.round(segment.startSeconds / SECONDS_PER_FRAME))).toEqual([0, perSegment]);
    expect(segments.map((segment) => Math.round(segment.leadSeconds / SECONDS_PER_FRAME))).toEqual([0, 8]);
    expect(segments.reduce((sum, segment) => sum + segment.seconds, 0)).toBeCloseTo(frames * SECONDS_PER_FRAME, 6);
    expect(segments[1]!.bytes.length).toBe((frames - perSegment + 8) * frame.length);
  });

  it('refuses a file without two frames in a row', async () => {
    await expect(openMedia(bytesSource('noise.mp3', Uint8Array.from({ length: 4_000 }, (_, index) => (index * 7) & 255)))).rejects.toThrow(
      'corrupt_media',
    );
  });
});

describe('MPEG-4 files', () => {
  function box(type: string, ...children: Uint8Array[]): Uint8Array {
    const body = children.reduce((sum, child) => sum + child.length, 0);
    const bytes = new Uint8Array(8 + body);
    new DataView(bytes.buffer).setUint32(0, bytes.length);
    [...type].forEach((char, index) => (bytes[4 + index] = char.charCodeAt(0)));
    let at = 8;
    for (const child of children) {
      bytes.set(child, at);
      at += child.length;
    }
    return bytes;
  }
  const mvhd = (timescale: number, duration: number) => {
    const body = new Uint8Array(100);
    const view = new DataView(body.buffer);
    view.setUint32(12, timescale);
    view.setUint32(16, duration);
    return body;
  };

  it.each([
    { why: 'the movie header at the end, after the media', name: 'talk.m4a', seconds: 90.5 },
    { why: 'a QuickTime file in capitals', name: 'TALK.MOV', seconds: 18_000.1 },
  ])('$why', async ({ name, seconds }) => {
    const file = new Uint8Array([...box('ftyp', new Uint8Array(8)), ...box('mdat', new Uint8Array(64)), ...box('moov', box('mvhd', mvhd(1_000, seconds * 1_000)))]);
    expect((await openMedia(bytesSource(name, file))).durationSeconds).toBeCloseTo(seconds, 6);
  });

  it.each([
    { why: 'the movie header after the media', moovFirst: false },
    { why: 'the movie header first', moovFirst: true },
  ])('cuts an AAC track into ADTS pieces at its frames: $why', async ({ moovFirst }) => {
    const media = await openMedia(bytesSource('talk.m4a', gstreamerMp4(65, { moovFirst })));
    expect(media.durationSeconds).toBeCloseTo(65, 0);
    const segments = await allSegments(media.segments());
    expect(segments.map(({ startSeconds, seconds }) => [Math.round(startSeconds), Math.round(seconds)])).toEqual([
      [0, 30],
      [30, 30],
      [60, 5],
    ]);
    expect(segments.map(({ leadSeconds }) => Math.round(leadSeconds * 44_100))).toEqual([0, 2_048, 2_048]);
    for (const { bytes } of segments) {
      // Frame after frame, each ADTS header giving its own length: AAC LC, 44.1 kHz, mono.
      let at = 0;
      while (at < bytes.length) {
        expect([bytes[at], bytes[at + 1], bytes[at + 2]! >> 2, ((bytes[at + 2]! & 1) << 2) | (bytes[at + 3]! >> 6)]).toEqual([0xff, 0xf1, 0x14, 1]);
        at += ((bytes[at + 3]! & 3) << 11) | (bytes[at + 4]! << 3) | (bytes[at + 5]! >> 5);
      }
      expect(at).toBe(bytes.length);
    }
  });

  it('keeps no copy of audio that is not AAC, and says so before staging anything', async () => {
    const media = await openMedia(bytesSource('talk.mp4', gstreamerMp4(3, { codec: 'mp3' })));
    expect(media.durationSeconds).toBeCloseTo(3, 0);
    await expect(allSegments(media.segments())).rejects.toThrow(NoLocalCopy);
  });

  it('refuses a file without a movie header', async () => {
    await expect(openMedia(bytesSource('talk.mp4', box('ftyp', new Uint8Array(8))))).rejects.toThrow('corrupt_media');
  });
});
