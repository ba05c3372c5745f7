// The home list and the status sync of its meetings in flight. On the desktop each fresh list is
// copied to the core, and without a connection the unfiltered list is read back from that copy.
import { keepPreviousData, type QueryClient, queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { bridge } from '../../base/bridge/bridge';
import { isDesktop } from '../../base/bridge/shell';
import { logDebug } from '../../base/diagnostics/debug-log';
import { meetingsApi } from '../meetings-api';
import type { Meeting, MeetingPage, MeetingSource, ProcessingStatus } from '../../base/api/records';
import { finalizeRejectionOf } from '../cache/finalize-rejections';
import { invalidateMeetingQueries, MEETING_LIST_LIMIT } from '../cache/meeting-cache';
import { type MeetingListFilters, meetingKeys } from '../cache/meeting-keys';
import { isInFlightStatus } from '../cache/meeting-status';
import { fromCachedMeeting, toCachedMeeting } from './cached-meetings';

const UNUSED_LIST_KEPT_MS = 30 * 60_000;
const INFLIGHT_SYNC_MS = 15_000;

export const hasFilter = ({ search, source, entityId }: MeetingListFilters) => search !== '' || source !== '' || entityId !== '';

async function copyToCore(page: MeetingPage): Promise<void> {
  try {
    await bridge.cacheMeetings(page.items.map(toCachedMeeting));
  } catch (error) {
    // The list on screen is the fresh one either way; only the offline copy stays older.
    logDebug('meeting_cache_write_failed', { detail: String(error) });
  }
}

async function readFromCore(): Promise<MeetingPage> {
  const items = (await bridge.cachedMeetings(MEETING_LIST_LIMIT)).map(fromCachedMeeting);
  return { items, total: items.length, limit: MEETING_LIST_LIMIT, offset: 0 };
}

export async function fetchHomeList(filters: MeetingListFilters): Promise<MeetingPage> {
  let page: MeetingPage;
  try {
    page = await meetingsApi.listMeetings({
      limit: MEETING_LIST_LIMIT,
      q: filters.search || undefined,
      source: (filters.source || undefined) as MeetingSource | undefined,
      entity_id: filters.entityId || undefined,
      sort: 'newest',
    });
  } catch (error) {
    if (!isDesktop() || hasFilter(filters)) throw error;
    logDebug('meetings_list_offline_fallback', { detail: String(error) });
    try {
      return await readFromCore();
    } catch {
      throw error;
    }
  }
  if (isDesktop()) await copyToCore(page);
  return page;
}

export const homeListQuery = (userId: string, filters: MeetingListFilters) =>
  queryOptions({
    queryKey: meetingKeys.homeList(userId, filters),
    queryFn: () => fetchHomeList(filters),
    // Refreshed by invalidation only: the status sync and the live channel say when it changed.
    staleTime: Infinity,
    gcTime: UNUSED_LIST_KEPT_MS,
    placeholderData: keepPreviousData,
  });

export function useHomeList(userId: string | null, filters: MeetingListFilters) {
  return useQuery({ ...homeListQuery(userId ?? '', filters), enabled: userId !== null });
}

/** Writes fresh statuses into every cached list; meetings that left processing are refreshed everywhere. */
export function applySyncedStatuses(cache: QueryClient, statuses: ReadonlyMap<string, ProcessingStatus>): void {
  cache.setQueriesData<MeetingPage>({ queryKey: meetingKeys.lists }, (page) => {
    if (!page) return page;
    let changed = false;
    const items = page.items.map((item) => {
      const fresh = statuses.get(item.id);
      if (!fresh || fresh.status === item.status) return item;
      changed = true;
      return { ...item, status: fresh.status, error_code: fresh.error_code, error_message_user: fresh.error_message_user };
    });
    return changed ? { ...page, items } : page;
  });
  for (const [id, status] of statuses) {
    if (!isInFlightStatus(status.status)) void invalidateMeetingQueries(id, cache);
  }
}

/** Meetings worth asking about: in flight, except a finalisation the service has refused. */
export function inflightIdsOf(meetings: readonly Meeting[]): string[] {
  return meetings
    .filter((meeting) => isInFlightStatus(meeting.status) && !(meeting.status === 'finalizing' && finalizeRejectionOf(meeting.id) !== null))
    .map((meeting) => meeting.id);
}

/** Every 15 s, asks the service for the status of each shown meeting that is still being processed. */
export function useSyncInflightStatuses(meetings: readonly Meeting[]): void {
  const cache = useQueryClient();
  const ids = inflightIdsOf(meetings);
  useQuery({
    queryKey: meetingKeys.inflightSync(ids),
    enabled: ids.length > 0,
    staleTime: INFLIGHT_SYNC_MS,
    refetchInterval: INFLIGHT_SYNC_MS,
    queryFn: async () => {
      const answers = await Promise.all(ids.map(async (id) => [id, await meetingsApi.meetingStatus(id)] as const));
      const statuses = new Map(answers);
      applySyncedStatuses(cache, statuses);
      return Object.fromEntries(statuses);
    },
  });
}
