// The bookkeeping of meeting data in a window's cache: marking meetings as processing, invalidating
// what a change touches, inserting a meeting before the server lists it, and emptying it all when
// the user changes. Each window registers its cache once at start.
import type { QueryCache, QueryClient, QueryKey } from '@tanstack/react-query';
import { broadcastMeetingProcessing } from '../../base/bridge/events';
import { isDesktop } from '../../base/bridge/shell';
import { MEETING_SOURCES, type Meeting, type MeetingPage, type MeetingSource, type ProcessingStatus, type RecordingMode } from '../../base/api/records';
import { clearAllFinalizeRejections } from './finalize-rejections';
import { meetingKeys } from './meeting-keys';
import { addOptimisticProcessing, clearOptimisticProcessing, hasOptimisticProcessing, optimisticStatusOf } from './optimistic-processing';

export const MEETING_LIST_LIMIT = 50;

const isMeetingSource = (source: string | null | undefined): source is MeetingSource =>
  (MEETING_SOURCES as readonly string[]).includes(source ?? '');

let registered: QueryClient | null = null;
let unsubscribe: ReturnType<QueryCache['subscribe']> | null = null;

function cacheOr(cache: QueryClient | undefined): QueryClient {
  const chosen = cache ?? registered;
  if (chosen === null) throw new Error('no meeting cache attached');
  return chosen;
}

function rewriteMeeting(meeting: Meeting): Meeting {
  const status = optimisticStatusOf(meeting.id, meeting.status);
  return status === null ? meeting : { ...meeting, status };
}

function rewritePage(page: MeetingPage): MeetingPage {
  let changed = false;
  const items = page.items.map((item) => {
    const rewritten = rewriteMeeting(item);
    changed ||= rewritten !== item;
    return rewritten;
  });
  return changed ? { ...page, items } : page;
}

function rewriteStatusEntry(id: string, entry: ProcessingStatus): ProcessingStatus {
  if (typeof entry.status !== 'string') return entry;
  const status = optimisticStatusOf(id, entry.status);
  return status === null ? entry : { ...entry, status };
}

/** A cached value with the optimistic-processing rule applied; the same value when nothing changes. */
export function rewriteCachedEntry(key: QueryKey, value: unknown): unknown {
  if (value === undefined || value === null) return value;
  switch (key[0]) {
    case 'meetings':
      return Array.isArray((value as MeetingPage).items) ? rewritePage(value as MeetingPage) : value;
    case 'meeting':
      return rewriteMeeting(value as Meeting);
    case 'meeting-status':
      return rewriteStatusEntry(String(key[1]), value as ProcessingStatus);
    default:
      return value;
  }
}

function rewriteWhere(cache: QueryClient, queryKey: QueryKey): void {
  for (const [key, value] of cache.getQueriesData({ queryKey })) {
    const rewritten = rewriteCachedEntry(key, value);
    if (rewritten !== value) cache.setQueryData(key, rewritten);
  }
}

/** Makes `cache` the helpers' default and keeps its fresh answers in line with the marked meetings. */
export function attachMeetingQueryCache(cache: QueryClient): void {
  unsubscribe?.();
  registered = cache;
  unsubscribe = cache.getQueryCache().subscribe((event) => {
    if (event.type !== 'updated' || event.action.type !== 'success' || !hasOptimisticProcessing()) return;
    const { queryKey } = event.query;
    const value = event.query.state.data;
    const rewritten = rewriteCachedEntry(queryKey, value);
    if (rewritten !== value) cache.setQueryData(queryKey, rewritten);
  });
}

export interface MarkOptions {
  cache?: QueryClient;
  /** Tell the other windows; false when answering their broadcast. Default true. */
  broadcast?: boolean;
}

/** Shows a meeting that was just handed over as "finalizing" wherever this window holds it. */
export function markMeetingProcessing(meetingId: string, { cache, broadcast = true }: MarkOptions = {}): void {
  const target = cacheOr(cache);
  addOptimisticProcessing(meetingId);
  rewriteWhere(target, meetingKeys.lists);
  rewriteWhere(target, meetingKeys.detail(meetingId));
  const statusKey = meetingKeys.status(meetingId);
  if (target.getQueryData(statusKey) === undefined) {
    const created: ProcessingStatus = {
      status: 'finalizing',
      stage: null,
      error_code: null,
      error_message_user: null,
      uploads_verified: 0,
      uploads_total: 0,
    };
    target.setQueryData(statusKey, created);
  } else {
    rewriteWhere(target, statusKey);
  }
  if (broadcast && isDesktop()) broadcastMeetingProcessing(meetingId).catch(() => {});
}

/** Marks every meetings list stale and, with an id, that meeting and its status. */
export async function invalidateMeetingQueries(meetingId?: string, cache?: QueryClient): Promise<void> {
  const target = cacheOr(cache);
  const keys: QueryKey[] = [meetingKeys.lists];
  if (meetingId !== undefined) keys.push(meetingKeys.detail(meetingId), meetingKeys.status(meetingId));
  await Promise.all(keys.map((queryKey) => target.invalidateQueries({ queryKey })));
}

/** Puts a meeting the server may not list yet into every cached list and its own entry. */
export function insertOptimisticMeeting(meeting: Meeting, cache?: QueryClient): void {
  const target = cacheOr(cache);
  for (const [key, page] of target.getQueriesData<MeetingPage>({ queryKey: meetingKeys.lists })) {
    target.setQueryData<MeetingPage>(key, insertedInto(page, meeting));
  }
  const detailKey = meetingKeys.detail(meeting.id);
  target.setQueryData<Meeting>(detailKey, (old) => (old ? { ...old, ...meeting } : meeting));
}

export function insertedInto(page: MeetingPage | undefined, meeting: Meeting): MeetingPage {
  if (page === undefined) return { items: [meeting], total: 1, limit: MEETING_LIST_LIMIT, offset: 0 };
  if (page.items.some((item) => item.id === meeting.id)) {
    return { ...page, items: page.items.map((item) => (item.id === meeting.id ? { ...item, ...meeting } : item)) };
  }
  return { ...page, items: [meeting, ...page.items], total: page.total + 1 };
}

export interface LocalMeetingInput {
  id: string;
  title?: string | null;
  /** A source the service does not know reads as a manual recording. */
  source?: string | null;
  recordingMode?: RecordingMode | null;
  startedAt?: string | null;
}

/** The record a meeting shows before the server knows it. */
export function localMeetingRecord({ id, title, source, recordingMode, startedAt }: LocalMeetingInput): Meeting {
  return {
    id,
    title: title?.trim() ?? '',
    source: isMeetingSource(source) ? source : 'manual',
    status: 'recording',
    recording_mode: recordingMode ?? 'manual',
    started_at: startedAt ?? new Date().toISOString(),
    ended_at: null,
    duration_seconds: 0,
    language: 'he',
    entity: null,
    is_recovered: false,
    audio_cloud_status: 'none',
    error_code: null,
    error_message_user: null,
    progress_stage: null,
  };
}

/** Forgets every meeting this window knows, for a sign-out or another user. */
export function clearMeetingCaches(cache?: QueryClient): void {
  clearOptimisticProcessing();
  clearAllFinalizeRejections();
  cacheOr(cache).clear();
}
