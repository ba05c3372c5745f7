// Renaming a meeting from a list: the new title shows in every cached copy as soon as the service
// has it, and the copies are then fetched again.
import type { QueryClient } from '@tanstack/react-query';
import { meetingsApi } from '../meetings-api';
import type { Meeting, MeetingPage } from '../../base/api/records';
import { meetingKeys } from '../cache/meeting-keys';

export const MAX_TITLE_CHARS = 200;

/** What a committed edit of `current` asks for: nothing when it is empty or unchanged. */
export function titleToSave(edited: string, current: string): string | null {
  const trimmed = edited.trim();
  return trimmed === '' || trimmed === current.trim() ? null : trimmed;
}

export async function renameMeeting(cache: QueryClient, id: string, title: string): Promise<void> {
  await meetingsApi.updateMeeting(id, { title });
  cache.setQueriesData<MeetingPage>({ queryKey: meetingKeys.lists }, (page) =>
    page ? { ...page, items: page.items.map((item) => (item.id === id ? { ...item, title } : item)) } : page,
  );
  cache.setQueryData<Meeting>(meetingKeys.detail(id), (meeting) => (meeting ? { ...meeting, title } : meeting));
  await Promise.all([
    cache.invalidateQueries({ queryKey: meetingKeys.lists }),
    cache.invalidateQueries({ queryKey: meetingKeys.detail(id) }),
  ]);
}
