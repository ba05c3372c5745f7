// What a change to the transcript leaves stale in the page's cache.
import type { QueryClient } from '@tanstack/react-query';
import { invalidateMeetingQueries } from '../cache/meeting-cache';
import { meetingKeys } from '../cache/meeting-keys';

/** After a rename or a fix across the meeting: its transcript, its outputs and its entries in the lists. */
export async function refreshMeetingTexts(meetingId: string, cache: QueryClient): Promise<void> {
  await Promise.all([
    cache.invalidateQueries({ queryKey: meetingKeys.transcript(meetingId) }),
    cache.invalidateQueries({ queryKey: meetingKeys.outputs(meetingId) }),
    invalidateMeetingQueries(meetingId, cache),
  ]);
}
