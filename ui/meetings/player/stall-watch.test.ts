import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STALL_CHECK_MS, STALL_CHECKS, type WatchedMedia, watchForStall } from './stall-watch';

/** A media element's readings, set by hand. */
function fakeMedia(state: { position: number; buffered: [number, number][]; duration?: number; paused?: boolean; seeking?: boolean; ended?: boolean }) {
  const media: WatchedMedia = {
    get paused() {
      return state.paused ?? false;
    },
    get seeking() {
      return state.seeking ?? false;
    },
    get ended() {
      return state.ended ?? false;
    },
    get duration() {
      return state.duration ?? 600;
    },
    get buffered() {
      return { length: state.buffered.length, start: (i: number) => state.buffered[i]![0], end: (i: number) => state.buffered[i]![1] } as TimeRanges;
    },
    get currentTime() {
      return state.position;
    },
  };
  return media;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the stall watch', () => {
  /** The positions the watch reported stalled at over `looks` looks. */
  function stallsOver(media: WatchedMedia, looks: number): number[] {
    const stalls: number[] = [];
    const stop = watchForStall(media, (position) => stalls.push(position));
    vi.advanceTimersByTime(looks * STALL_CHECK_MS);
    stop();
    return stalls;
  }

  it('reports a player that stands still with data ahead, and again while it stays, until stopped', () => {
    const media = fakeMedia({ position: 540.5, buffered: [[0, 600]] });
    const stalls: number[] = [];
    const stop = watchForStall(media, (position) => stalls.push(position));
    vi.advanceTimersByTime(STALL_CHECKS * STALL_CHECK_MS - 1);
    expect(stalls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(stalls).toEqual([540.5]);
    vi.advanceTimersByTime(STALL_CHECKS * STALL_CHECK_MS);
    expect(stalls).toEqual([540.5, 540.5]);
    stop();
    vi.advanceTimersByTime(10 * STALL_CHECKS * STALL_CHECK_MS);
    expect(stalls).toHaveLength(2);
  });

  it.each([
    { why: 'paused', state: { paused: true } },
    { why: 'seeking', state: { seeking: true } },
    { why: 'at its end', state: { ended: true } },
    { why: 'waiting for data: nothing buffered past the position', state: { buffered: [[0, 540.6]] as [number, number][] } },
    { why: 'waiting for data: the buffered range starts after the position', state: { buffered: [[541, 600]] as [number, number][] } },
  ])('leaves a player alone that stands still $why', ({ state }) => {
    expect(stallsOver(fakeMedia({ position: 540.5, buffered: [[0, 600]], ...state }), 3 * STALL_CHECKS)).toEqual([]);
  });

  it('a stall in the last second of the recording counts: the data ahead ends with it', () => {
    expect(stallsOver(fakeMedia({ position: 599.6, buffered: [[0, 600]], duration: 600 }), STALL_CHECKS)).toEqual([599.6]);
  });

  it('a player whose position moves within fewer looks than a stall takes is not stalled', () => {
    const state = { position: 100, buffered: [[0, 600]] as [number, number][] };
    const stalls: number[] = [];
    watchForStall(fakeMedia(state), (position) => stalls.push(position));
    for (let look = 0; look < 3 * STALL_CHECKS; look += 1) {
      // A sink that renders in blocks: the position moves only at every third look.
      if (look % 3 === 2) state.position += 2;
      vi.advanceTimersByTime(STALL_CHECK_MS);
    }
    expect(stalls).toEqual([]);
  });
});
