// Finding text in the transcript, and stepping through what was found.
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';

/** The ids of the segments whose text holds the query, ignoring case, in the segments' order. */
export function searchMatches(segments: readonly { id: string; text: string }[], query: string): string[] {
  const sought = query.trim().toLowerCase();
  if (sought === '') return [];
  return segments.filter((segment) => segment.text.toLowerCase().includes(sought)).map((segment) => segment.id);
}

/** The match one step away, going round from the last to the first and back. */
export function stepMatch(index: number, total: number, step: 1 | -1): number {
  if (total === 0) return 0;
  return (((index + step) % total) + total) % total;
}

/** The counter beside the search box. */
export function matchCounter(index: number, total: number): string {
  if (total === 0) return uiStrings.transcript.noResults;
  return formatText(uiStrings.transcript.resultsCount, { current: Math.min(index + 1, total), total });
}
