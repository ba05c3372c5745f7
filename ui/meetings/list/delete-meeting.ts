// Deleting a meeting, from its row in a list or from its own page: the meeting leaves every cached
// list as soon as the service has deleted it, the lists are then fetched again, and its own entries
// are dropped rather than fetched again, since the service no longer has it.
import type { QueryClient, QueryKey } from '@tanstack/react-query';
import { meetingsApi } from '../meetings-api';
import type { MeetingPage } from '../../base/api/records';
import { meetingKeys } from '../cache/meeting-keys';

export async function deleteMeeting(cache: QueryClient, id: string): Promise<void> {
  await meetingsApi.deleteMeeting(id);
  cache.setQueriesData<MeetingPage>({ queryKey: meetingKeys.lists }, (page) =>
    page?.items.some((item) => item.id === id) ? { ...page, items: page.items.filter((item) => item.id !== id), total: page.total - 1 } : page,
  );
  for (const queryKey of [meetingKeys.detail(id), meetingKeys.status(id), meetingKeys.localSession(id), meetingKeys.outputs(id), meetingKeys.transcript(id)]) {
    dropOnceUnwatched(cache, queryKey);
  }
  void cache.invalidateQueries({ queryKey: meetingKeys.lists });
}

/**
 * An entry still on show (the page the meeting was deleted from, on its way out) would be fetched
 * again at once if it were dropped now; it goes when its last view does.
 */
function dropOnceUnwatched(cache: QueryClient, queryKey: QueryKey): void {
  const queries = cache.getQueryCache();
  const query = queries.find({ queryKey, exact: true });
  if (query === undefined) return;
  if (query.getObserversCount() === 0) {
    queries.remove(query);
    return;
  }
  const stop = queries.subscribe((event) => {
    if (event.query !== query || event.type !== 'observerRemoved' || query.getObserversCount() > 0) return;
    stop();
    queries.remove(query);
  });
}
