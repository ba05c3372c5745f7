import { describe, expect, it } from 'vitest';
import type { SuggestedQuestion } from '../../base/api/records';
import { meetingLengthBucket, shownSuggestions, suggestionEventFields } from './suggestions';

const stored = (index: number): SuggestedQuestion => ({
  id: `id-${index}`,
  label: `שאלה ${index}`,
  intent: 'decisions_status',
  sort_order: index,
  status: 'current',
  was_personalized: index === 0,
  generation_version: 'v1',
});

describe('shownSuggestions', () => {
  it('shows nothing while the stored suggestions load', () => {
    expect(shownSuggestions(null)).toEqual([]);
  });

  it('shows the first four stored ones', () => {
    const shown = shownSuggestions([0, 1, 2, 3, 4].map(stored));
    expect(shown.map((suggestion) => suggestion.id)).toEqual(['id-0', 'id-1', 'id-2', 'id-3']);
    expect(shown[0]).toMatchObject({ source: 'stored', personalized: true, sortOrder: 0 });
  });

  it('falls back to our own four when the meeting has none', () => {
    const shown = shownSuggestions([]);
    expect(shown).toHaveLength(4);
    expect(shown[0]).toEqual({ id: null, label: 'מה סוכם ומי אחראי על מה?', intent: 'fallback', sortOrder: 0, personalized: false, source: 'fallback' });
    expect(shown.map((suggestion) => suggestion.sortOrder)).toEqual([0, 1, 2, 3]);
  });
});

describe('reports about suggestions', () => {
  it.each([
    { minutes: 0, expected: '0-5m' },
    { minutes: 4.99, expected: '0-5m' },
    { minutes: 5, expected: '5-15m' },
    { minutes: 15, expected: '15-30m' },
    { minutes: 59.9, expected: '30-60m' },
    { minutes: 60, expected: '60m+' },
  ])('$minutes minutes fall in $expected', ({ minutes, expected }) => {
    expect(meetingLengthBucket(minutes)).toBe(expected);
  });

  it('carries the suggestion and the meeting length', () => {
    const [suggestion] = shownSuggestions([stored(2)]);
    expect(suggestionEventFields(suggestion!, 1800)).toEqual({
      intent: 'decisions_status',
      meeting_duration_bucket: '30-60m',
      source: 'stored',
      was_personalized: false,
      position_index: 2,
    });
  });
});
