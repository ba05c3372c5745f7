import { describe, expect, it } from 'vitest';
import type { WordFixCheck } from '../../base/api/records';
import { appliedLine, checkedOffers, occurrenceLine, worthOffering } from './word-fix-offers';

const check = (fields: Partial<WordFixCheck>): WordFixCheck => ({ transcript: 0, summaries: 0, remembered: false, suggest_remember: false, ...fields });

describe('the offer filter', () => {
  it.each([
    { why: 'more occurrences in the transcript', found: check({ transcript: 3 }), offered: true },
    { why: 'occurrences only in the summaries', found: check({ summaries: 1 }), offered: true },
    { why: 'nowhere else, nothing to remember', found: check({}), offered: false },
    { why: 'nowhere else, but worth remembering', found: check({ suggest_remember: true }), offered: true },
    { why: 'nowhere else, and already remembered', found: check({ suggest_remember: true, remembered: true }), offered: false },
    { why: 'remembered, yet still found in this meeting', found: check({ transcript: 1, remembered: true }), offered: true },
  ])('$why', ({ found, offered }) => {
    expect(worthOffering(found)).toBe(offered);
  });

  it('drops a candidate whose check failed and keeps the others in order', async () => {
    const answers: Record<string, WordFixCheck | Error> = {
      אחד: check({ transcript: 2 }),
      שתיים: new Error('network'),
      שלוש: check({}),
      ארבע: check({ summaries: 1 }),
    };
    const offers = await checkedOffers(
      Object.keys(answers).map((find) => ({ find, replace: `${find}!` })),
      async ({ find }) => {
        const answer = answers[find]!;
        if (answer instanceof Error) throw answer;
        return answer;
      },
    );
    expect(offers.map((offer) => offer.find)).toEqual(['אחד', 'ארבע']);
    expect(offers[0]).toMatchObject({ replace: 'אחד!', transcript: 2 });
  });
});

describe('the texts of an offer', () => {
  it.each([
    { why: 'three more in the transcript only', found: check({ transcript: 3 }), expected: 'מופיעה עוד 3 פעמים בתמלול' },
    { why: 'one more, in the summaries', found: check({ summaries: 1 }), expected: 'מופיעה עוד פעם אחת בסיכומים' },
    { why: 'in both', found: check({ transcript: 1, summaries: 1 }), expected: 'מופיעה עוד 2 פעמים בתמלול ובסיכומים' },
    { why: 'a large count in Hebrew number format', found: check({ transcript: 1200 }), expected: 'מופיעה עוד 1,200 פעמים בתמלול' },
  ])('count line: $why', ({ found, expected }) => {
    expect(occurrenceLine(found)).toBe(expected);
  });

  const offer = { find: 'המערכט', replace: 'המערכת' };
  it.each([
    { why: 'nothing replaced: remembered for later only', result: { transcript: 0, summaries: 0, remembered: true }, expected: '"המערכט" יתוקן מעכשיו בפגישות הבאות' },
    { why: 'one place', result: { transcript: 1, summaries: 0, remembered: false }, expected: 'תוקן במקום אחד' },
    { why: 'several places', result: { transcript: 3, summaries: 2, remembered: false }, expected: 'תוקן ב-5 מקומות' },
    { why: 'several places, and remembered', result: { transcript: 4, summaries: 0, remembered: true }, expected: 'תוקן ב-4 מקומות, ויתוקן גם בפגישות הבאות' },
  ])('success line: $why', ({ result, expected }) => {
    expect(appliedLine(offer, result)).toBe(expected);
  });
});
