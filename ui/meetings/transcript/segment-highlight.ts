// Why a segment of the transcript stands out: the player is in it, a question's source pointed at
// it, or the search found it.
import type { TranscriptSegment } from '../../base/api/records';

/** Strongest first: a segment shows only the first that applies. */
export type SegmentHighlight = 'playing' | 'focused' | 'current-match' | 'match';

export interface HighlightState {
  /** The player's time in seconds. */
  time: number;
  focusedId: string | null;
  currentMatchId: string | undefined;
  matchedIds: ReadonlySet<string>;
}

export function segmentHighlight(segment: Pick<TranscriptSegment, 'id' | 'start_ms' | 'end_ms'>, state: HighlightState): SegmentHighlight | null {
  const ms = state.time * 1000;
  if (ms >= segment.start_ms && ms < segment.end_ms) return 'playing';
  if (segment.id === state.focusedId) return 'focused';
  if (segment.id === state.currentMatchId) return 'current-match';
  return state.matchedIds.has(segment.id) ? 'match' : null;
}
