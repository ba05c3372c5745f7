/**
 * Guesses which word or short phrase a hand correction of a transcript segment
 * fixed, so the same error can be offered for fixing across the meeting and
 * remembered for later ones. Pure: the service decides which guesses are real.
 */

export interface WordFixCandidate {
  find: string;
  replace: string;
}

const MAX_PHRASE_WORDS = 4;
const MAX_CANDIDATE_LENGTH = 60;
const MAX_CANDIDATES = 3;
/** Shortest bare word worth separating from its prefix; shorter ones are too ambiguous. */
const MIN_PREFIXED_WORD_LENGTH = 3;
const MAX_PREFIX_LETTERS = 3;

/** Hebrew one-letter prefixes (and, the, in, as, to, from, that) written glued to the next word. */
const PREFIX_LETTERS = 'והבכלמש';
const WORD_CHARS = '\\p{L}\\p{M}\\p{N}_';
const WORD_CHAR = `[${WORD_CHARS}]`;
const EDGE_NON_WORD = new RegExp(`^[^${WORD_CHARS}]+|[^${WORD_CHARS}]+$`, 'gu');
const LETTER = /\p{L}/gu;
const HEBREW_INITIAL = /^[א-ת]/u;
const REGEX_SYNTAX = /[\\^$.*+?()[\]{}|]/g;

const splitWords = (text: string): string[] => text.split(/\s+/u).filter((word) => word !== '');
const trimToWords = (text: string): string => text.replace(EDGE_NON_WORD, '');
const letterCount = (text: string): number => text.match(LETTER)?.length ?? 0;
const isPrefixRun = (text: string): boolean => [...text].every((char) => PREFIX_LETTERS.includes(char));

/**
 * The prefixes (the empty one included) with which `word` stands as a whole word
 * anywhere in `context`.
 */
function prefixesInContext(word: string, context: readonly string[]): Set<string> {
  const escaped = word.replace(REGEX_SYNTAX, '\\$&');
  const occurrence = new RegExp(
    `(?<!${WORD_CHAR})([${PREFIX_LETTERS}]{0,${MAX_PREFIX_LETTERS}})${escaped}(?!${WORD_CHAR})`,
    'gu',
  );
  const prefixes = new Set<string>();
  for (const text of context) {
    for (const match of text.matchAll(occurrence)) prefixes.add(match[1] ?? '');
  }
  return prefixes;
}

/**
 * Drops a prefix shared by both sides when the wrong word also appears elsewhere
 * with another prefix or none: then the error lies in the word, not in the
 * prefixed form, and the bare fix reaches every form.
 */
function withoutSharedPrefix(candidate: WordFixCandidate, context: readonly string[]): WordFixCandidate {
  const { find, replace } = candidate;
  for (let length = MAX_PREFIX_LETTERS; length >= 1; length -= 1) {
    const prefix = find.slice(0, length);
    if (prefix.length < length || replace.slice(0, length) !== prefix || !isPrefixRun(prefix)) continue;
    const bareFind = find.slice(length);
    const bareReplace = replace.slice(length);
    const firstWord = splitWords(bareFind)[0] ?? '';
    if (firstWord.length < MIN_PREFIXED_WORD_LENGTH || !HEBREW_INITIAL.test(firstWord) || bareReplace.trim() === '') continue;
    const otherPrefixes = prefixesInContext(bareFind, context);
    otherPrefixes.delete(prefix);
    if (otherPrefixes.size > 0) return { find: bareFind, replace: bareReplace };
  }
  return candidate;
}

function isValidCandidate({ find, replace }: WordFixCandidate): boolean {
  return (
    find !== '' &&
    replace !== '' &&
    find !== replace &&
    letterCount(find) >= 2 &&
    letterCount(replace) >= 1 &&
    [find, replace].every((text) => text.length <= MAX_CANDIDATE_LENGTH && splitWords(text).length <= MAX_PHRASE_WORDS)
  );
}

function candidateFrom(oldStretch: string, newStretch: string, context: readonly string[]): WordFixCandidate | null {
  const candidate = withoutSharedPrefix({ find: trimToWords(oldStretch), replace: trimToWords(newStretch) }, context);
  return isValidCandidate(candidate) ? candidate : null;
}

/** The words that differ between the two texts, after the words both share at the start and at the end. */
function changedStretches(before: string, after: string): { removed: string[]; added: string[] } {
  const oldWords = splitWords(before);
  const newWords = splitWords(after);
  const shortest = Math.min(oldWords.length, newWords.length);
  let start = 0;
  while (start < shortest && oldWords[start] === newWords[start]) start += 1;
  let end = 0;
  while (start + end < shortest && oldWords[oldWords.length - 1 - end] === newWords[newWords.length - 1 - end]) end += 1;
  return {
    removed: oldWords.slice(start, oldWords.length - end),
    added: newWords.slice(start, newWords.length - end),
  };
}

/**
 * At most three find-and-replace pairs guessed from one edit of a segment.
 * `otherTexts` are the meeting's other texts; with the text before the edit they
 * show which prefixes the wrong word takes elsewhere.
 */
export function wordFixCandidates(before: string, after: string, otherTexts: readonly string[] = []): WordFixCandidate[] {
  const { removed, added } = changedStretches(before, after);
  if (removed.length === 0 || added.length === 0) return [];
  const context = [before, ...otherTexts];

  const candidates: WordFixCandidate[] = [];
  if (removed.length === added.length) {
    removed.forEach((oldWord, index) => {
      const newWord = added[index] ?? '';
      if (oldWord === newWord) return;
      const candidate = candidateFrom(oldWord, newWord, context);
      if (candidate && !candidates.some((found) => found.find === candidate.find && found.replace === candidate.replace)) {
        candidates.push(candidate);
      }
    });
  } else if (removed.length <= MAX_PHRASE_WORDS && added.length <= MAX_PHRASE_WORDS) {
    const candidate = candidateFrom(removed.join(' '), added.join(' '), context);
    if (candidate) candidates.push(candidate);
  }
  return candidates.length > MAX_CANDIDATES ? [] : candidates;
}
