import { describe, expect, it } from 'vitest';
import { matchCounter, searchMatches, stepMatch } from './transcript-search';

const segments = [
  { id: 'a', text: 'בוקר טוב, נתחיל בעדכון' },
  { id: 'b', text: 'The Budget was approved' },
  { id: 'c', text: 'התקציב אושר חלקית' },
  { id: 'd', text: 'budget again, and the BUDGET' },
];

describe('searchMatches', () => {
  it.each([
    { why: 'case is ignored and order kept', query: 'budget', expected: ['b', 'd'] },
    { why: 'the query is trimmed', query: '  התקציב ', expected: ['c'] },
    { why: 'a substring inside a word counts', query: 'קציב', expected: ['c'] },
    { why: 'blank finds nothing, not everything', query: '   ', expected: [] },
    { why: 'no match', query: 'פגישה', expected: [] },
  ])('$why', ({ query, expected }) => {
    expect(searchMatches(segments, query)).toEqual(expected);
  });
});

describe('stepping through matches', () => {
  it.each([
    { why: 'next from the last wraps to the first', index: 2, total: 3, step: 1 as const, expected: 0 },
    { why: 'previous from the first wraps to the last', index: 0, total: 3, step: -1 as const, expected: 2 },
    { why: 'next in the middle', index: 0, total: 3, step: 1 as const, expected: 1 },
    { why: 'one match stays put', index: 0, total: 1, step: 1 as const, expected: 0 },
    { why: 'nothing to step through', index: 0, total: 0, step: -1 as const, expected: 0 },
  ])('$why', ({ index, total, step, expected }) => {
    expect(stepMatch(index, total, step)).toBe(expected);
  });

  it.each([
    { why: 'no match', index: 0, total: 0, expected: 'לא נמצאו תוצאות' },
    { why: 'the first of three', index: 0, total: 3, expected: '1 מתוך 3' },
    { why: 'an index left beyond a shrunk list is capped', index: 5, total: 2, expected: '2 מתוך 2' },
  ])('the counter: $why', ({ index, total, expected }) => {
    expect(matchCounter(index, total)).toBe(expected);
  });
});
