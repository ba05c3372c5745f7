// Which corrections are worth offering across the meeting, and the texts of an offer.
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import type { MeetingOutputs, Transcript, WordFixCheck, WordFixResult } from '../../base/api/records';
import type { WordFixCandidate } from './word-fix-candidates';

const texts = uiStrings.transcript.wordFix;
const hebrewNumber = new Intl.NumberFormat('he-IL');

/** A candidate merged with what the service found of it. */
export type WordFixOfferData = WordFixCandidate & WordFixCheck;

/** The other texts of the meeting a correction is read against: the other segments, the outputs and the open points. */
export function otherMeetingTexts(transcript: Transcript | undefined, segmentId: string, outputs: MeetingOutputs | undefined): string[] {
  return [
    ...(transcript?.segments ?? []).filter((segment) => segment.id !== segmentId).map((segment) => segment.text),
    ...(outputs?.outputs ?? []).map((output) => output.content_markdown),
    ...(outputs?.uncertainties ?? []).map((uncertainty) => uncertainty.text),
  ];
}

/** Worth offering: the word occurs elsewhere, or the service suggests remembering a fix not yet remembered. */
export function worthOffering(check: WordFixCheck): boolean {
  return check.transcript + check.summaries > 0 || (check.suggest_remember && !check.remembered);
}

/** Checks every candidate at once; a failed check drops only its own candidate. */
export async function checkedOffers(
  candidates: readonly WordFixCandidate[],
  check: (candidate: WordFixCandidate) => Promise<WordFixCheck>,
): Promise<WordFixOfferData[]> {
  const answers = await Promise.allSettled(candidates.map(async (candidate) => ({ ...candidate, ...(await check(candidate)) })));
  return answers.flatMap((answer) => (answer.status === 'fulfilled' && worthOffering(answer.value) ? [answer.value] : []));
}

/** An offer with nothing to fix in this meeting only asks whether to remember the fix. */
export const isRememberOnly = (offer: WordFixCheck): boolean => offer.transcript + offer.summaries === 0;

/** How often, and where, the word occurs elsewhere in the meeting. */
export function occurrenceLine(offer: WordFixCheck): string {
  const count = offer.transcript + offer.summaries;
  let where: string = texts.inSummaries;
  if (offer.transcript > 0 && offer.summaries > 0) where = texts.inBoth;
  else if (offer.transcript > 0) where = texts.inTranscript;
  return count === 1 ? formatText(texts.countOne, { where }) : formatText(texts.countMany, { count: hebrewNumber.format(count), where });
}

/** The line that replaces an offer once the service applied it. */
export function appliedLine(offer: WordFixCandidate, result: WordFixResult): string {
  const count = result.transcript + result.summaries;
  if (count === 0) return formatText(texts.doneNextOnly, { find: offer.find, replace: offer.replace });
  const done = count === 1 ? texts.doneOne : formatText(texts.doneMany, { count: hebrewNumber.format(count) });
  return result.remembered ? formatText(texts.doneAndNext, { done }) : done;
}
