// The suggested questions a meeting offers, and what is reported about them.
import { uiStrings } from '../../base/strings/ui-strings';
import type { SuggestedQuestion } from '../../base/api/records';

const SHOWN_SUGGESTIONS = 4;

export interface ShownSuggestion {
  /** The stored suggestion's id; fallbacks have none. */
  id: string | null;
  label: string;
  intent: string;
  sortOrder: number;
  personalized: boolean;
  source: 'stored' | 'fallback';
}

/**
 * The first four stored suggestions; when the meeting has none, the first four of our own. While
 * the stored ones are still loading (null), none, so that nothing is swapped under the pointer.
 */
export function shownSuggestions(stored: readonly SuggestedQuestion[] | null): ShownSuggestion[] {
  if (stored === null) return [];
  if (stored.length > 0) {
    return stored.slice(0, SHOWN_SUGGESTIONS).map((question) => ({
      id: question.id,
      label: question.label,
      intent: question.intent,
      sortOrder: question.sort_order,
      personalized: question.was_personalized,
      source: 'stored',
    }));
  }
  return uiStrings.questions.suggestions.slice(0, SHOWN_SUGGESTIONS).map((label, index) => ({
    id: null,
    label,
    intent: 'fallback',
    sortOrder: index,
    personalized: false,
    source: 'fallback',
  }));
}

export type MeetingLengthBucket = '0-5m' | '5-15m' | '15-30m' | '30-60m' | '60m+';

export function meetingLengthBucket(minutes: number): MeetingLengthBucket {
  if (minutes < 5) return '0-5m';
  if (minutes < 15) return '5-15m';
  if (minutes < 30) return '15-30m';
  if (minutes < 60) return '30-60m';
  return '60m+';
}

/** The fields of "suggested_question_shown" and "suggested_question_clicked". */
export function suggestionEventFields(suggestion: ShownSuggestion, meetingSeconds: number) {
  return {
    intent: suggestion.intent,
    meeting_duration_bucket: meetingLengthBucket(meetingSeconds / 60),
    source: suggestion.source,
    was_personalized: suggestion.personalized,
    position_index: suggestion.sortOrder,
  };
}
