import { describe, expect, it } from 'vitest';
import { wordFixCandidates } from './word-fix-candidates';

const pair = (find: string, replace: string) => ({ find, replace });

describe('wordFixCandidates: the changed stretch', () => {
  it.each([
    {
      why: 'one word in a long segment, without the punctuation around it',
      before: 'נפגשנו עם צוות הפיתוח לגבי המערכט, ודיברנו על לוחות זמנים.',
      after: 'נפגשנו עם צוות הפיתוח לגבי המערכת, ודיברנו על לוחות זמנים.',
      expected: [pair('המערכט', 'המערכת')],
    },
    { why: 'an inserted word', before: 'דיברנו על התקציב', after: 'דיברנו שוב על התקציב', expected: [] },
    { why: 'a deleted word', before: 'דיברנו שוב על התקציב', after: 'דיברנו על התקציב', expected: [] },
    { why: 'a repeated word inserted at the end', before: 'כן כן', after: 'כן כן כן', expected: [] },
    { why: 'only punctuation changed', before: 'זה נגמר, נכון', after: 'זה נגמר! נכון', expected: [] },
    { why: 'no change at all', before: 'שלום לכולם', after: 'שלום  לכולם', expected: [] },
    {
      why: 'two words into three: one phrase',
      before: 'שלחנו ליון כהן אתמול',
      after: 'שלחנו ליוני כהנא גם אתמול',
      expected: [pair('ליון כהן', 'ליוני כהנא גם')],
    },
    {
      why: 'four words into two: one phrase',
      before: 'הלקוח אמר קי פי איי סי בסוף',
      after: 'הלקוח אמר KPI בסיס בסוף',
      expected: [pair('קי פי איי סי', 'KPI בסיס')],
    },
    { why: 'five words into three: none', before: 'א בב גג דד הה וו ז', after: 'א אחת שתיים שלוש ז', expected: [] },
    {
      why: 'the same pair at two places appears once',
      before: 'שלום עולמ טוב עולמ',
      after: 'שלום עולם טוב עולם',
      expected: [pair('עולמ', 'עולם')],
    },
  ])('$why', ({ before, after, expected }) => {
    expect(wordFixCandidates(before, after)).toEqual(expected);
  });
});

describe('wordFixCandidates: validity and the limit of three', () => {
  it.each([
    {
      why: 'five changed words give only their valid pairs',
      before: 'פתיחה ב שלוש מרקטינג דאטה גוגל סיום',
      after: 'פתיחה בית 3 מרקטינג\u200f דטה גוגל\u05bc סיום',
      expected: [pair('דאטה', 'דטה'), pair('גוגל', 'גוגל\u05bc')],
    },
    {
      why: 'more than three valid pairs give none',
      before: 'פתיחה אלפ בית גימל דלת הה סיום',
      after: 'פתיחה אלף ביית גימאל דאלת ה סיום',
      expected: [],
    },
    {
      why: 'three valid pairs are all kept',
      before: 'פתיחה אלפ בית גימל סיום',
      after: 'פתיחה אלף ביית גימאל סיום',
      expected: [pair('אלפ', 'אלף'), pair('בית', 'ביית'), pair('גימל', 'גימאל')],
    },
    { why: 'the old word is a single letter', before: 'יש ב בית', after: 'יש בו בית', expected: [] },
    { why: 'the new text has no letter', before: 'קנינו שלושה תפוחים', after: 'קנינו 3 תפוחים', expected: [] },
    { why: 'the old word has one letter and a number', before: 'חדר ב2 פנוי', after: 'חדר בי2 פנוי', expected: [] },
    {
      why: 'a new text of 60 characters is kept',
      before: 'שם הוא אב גד כאן',
      after: `שם הוא ${'ש'.repeat(60)} כאן`,
      expected: [pair('אב גד', 'ש'.repeat(60))],
    },
    { why: 'a new text of 61 characters is dropped', before: 'שם הוא אב גד כאן', after: `שם הוא ${'ש'.repeat(61)} כאן`, expected: [] },
    { why: 'an old word of 61 characters is dropped', before: `שם ${'ש'.repeat(61)} כאן`, after: 'שם שלום כאן', expected: [] },
  ])('$why', ({ before, after, expected }) => {
    expect(wordFixCandidates(before, after)).toEqual(expected);
  });
});

describe('wordFixCandidates: glued prefixes', () => {
  const before = 'דיברנו על התקציב ופרוייקט חדש';
  const after = 'דיברנו על התקציב ופרויקט חדש';

  it.each([
    { why: 'the word appears elsewhere with another prefix', others: ['הפרוייקט נדחה'], expected: pair('פרוייקט', 'פרויקט') },
    { why: 'the word appears elsewhere bare', others: ['סיכום: פרוייקט חדש'], expected: pair('פרוייקט', 'פרויקט') },
    { why: 'the word appears with three prefixes', others: ['ושהפרוייקט'], expected: pair('פרוייקט', 'פרויקט') },
    { why: 'the word appears only with the same prefix', others: ['ופרוייקט אחר'], expected: pair('ופרוייקט', 'ופרויקט') },
    { why: 'no other texts', others: [], expected: pair('ופרוייקט', 'ופרויקט') },
    { why: 'the word appears only inside a longer word', others: ['פרוייקטים', 'אפרוייקט'], expected: pair('ופרוייקט', 'ופרויקט') },
    { why: 'the word appears with four prefix letters', others: ['ושהלפרוייקט'], expected: pair('ופרוייקט', 'ופרויקט') },
  ])('$why', ({ others, expected }) => {
    expect(wordFixCandidates(before, after, others)).toEqual([expected]);
  });

  it.each([
    {
      why: 'a two-letter prefix goes when the word has another elsewhere',
      before: 'אמר ושפרוייקט נגמר',
      after: 'אמר ושפרויקט נגמר',
      others: ['שפרוייקט'],
      expected: pair('פרוייקט', 'פרויקט'),
    },
    {
      why: 'a three-letter prefix is dropped whole',
      before: 'אמר ושהפרוייקט נגמר',
      after: 'אמר ושהפרויקט נגמר',
      others: ['פרוייקט'],
      expected: pair('פרוייקט', 'פרויקט'),
    },
    {
      why: 'the longest shared run of prefix letters goes, even one that begins the word',
      before: 'אמר והמערכט עובדת',
      after: 'אמר והמערכת עובדת',
      others: ['המערכט נפלה'],
      expected: pair('ערכט', 'ערכת'),
    },
    { why: 'a bare word of two letters keeps its prefix', before: 'אמר ולא כן', after: 'אמר ולו כן', others: ['לא'], expected: pair('ולא', 'ולו') },
    { why: 'a bare word that is not Hebrew keeps its prefix', before: 'פגישה בzoom', after: 'פגישה בZoom', others: ['zoom'], expected: pair('בzoom', 'בZoom') },
    {
      why: 'characters that are special in patterns match only themselves',
      before: 'אמר ופרו.קט',
      after: 'אמר ופרויקט',
      others: ['פרואקט'],
      expected: pair('ופרו.קט', 'ופרויקט'),
    },
    { why: 'characters that are special in patterns are found', before: 'אמר ופרו(קט', after: 'אמר ופרויקט', others: ['פרו(קט'], expected: pair('פרו(קט', 'פרויקט') },
  ])('$why', ({ before: old, after: edited, others, expected }) => {
    expect(wordFixCandidates(old, edited, others)).toEqual([expected]);
  });
});
