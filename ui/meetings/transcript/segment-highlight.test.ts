import { describe, expect, it } from 'vitest';
import { type HighlightState, segmentHighlight } from './segment-highlight';

const segment = { id: 's2', start_ms: 12_000, end_ms: 17_500 };
const calm: HighlightState = { time: 0, focusedId: null, currentMatchId: undefined, matchedIds: new Set() };
const everything: HighlightState = { time: 12, focusedId: 's2', currentMatchId: 's2', matchedIds: new Set(['s2']) };

describe('segmentHighlight', () => {
  it.each([
    { why: 'nothing applies', state: calm, expected: null },
    { why: 'the player at the first millisecond', state: { ...calm, time: 12 }, expected: 'playing' },
    { why: 'the player at the end has moved on', state: { ...calm, time: 17.5 }, expected: null },
    { why: 'playing outranks everything', state: everything, expected: 'playing' },
    { why: 'a focused source outranks the search', state: { ...everything, time: 30 }, expected: 'focused' },
    { why: 'the current match outranks the other matches', state: { ...everything, time: 30, focusedId: null }, expected: 'current-match' },
    { why: 'another match', state: { ...calm, currentMatchId: 's9', matchedIds: new Set(['s2', 's9']) }, expected: 'match' },
  ])('$why', ({ state, expected }) => {
    expect(segmentHighlight(segment, state)).toBe(expected);
  });
});
