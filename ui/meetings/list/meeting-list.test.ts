import { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { type FakeShell, installFakeShell } from '../../base/testing/fake-shell';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import type { Meeting, MeetingPage } from '../../base/api/records';
import { localMeetingRecord } from '../cache/meeting-cache';
import { meetingKeys } from '../cache/meeting-keys';
import { fromCachedMeeting, toCachedMeeting } from './cached-meetings';
import { applySyncedStatuses, fetchHomeList } from './meeting-list-queries';
import { nextSort, sortMeetings } from './meeting-sort';
import { titleToSave } from './rename-meeting';

const ID = '0b7e4c5a-1d2f-4a3b-8c9d-0e1f2a3b4c5d';
const meeting = (fields: Partial<Meeting>): Meeting => ({ ...localMeetingRecord({ id: ID, startedAt: '2026-12-01T10:00:00.000Z' }), ...fields });

describe('the core\'s copy of a meeting', () => {
  it.each([
    { why: 'audio in the cloud', fields: { audio_cloud_status: 'temporary' as const }, available: true, back: 'temporary' },
    { why: 'no audio yet counts as available', fields: { audio_cloud_status: 'none' as const }, available: true, back: 'temporary' },
    { why: 'deleted audio', fields: { audio_cloud_status: 'deleted' as const }, available: false, back: 'deleted' },
  ])('$why', ({ fields, available, back }) => {
    const original = meeting({ ...fields, title: 'סקירה', status: 'ready', duration_seconds: 95, source: 'zoom', entity: { id: 'e1', name: 'אקמה', type: 'company' } });
    const cached = toCachedMeeting(original);
    expect(cached).toEqual({
      meeting_id: ID,
      title: 'סקירה',
      entity_name: 'אקמה',
      status: 'ready',
      started_at: '2026-12-01T10:00:00.000Z',
      duration_seconds: 95,
      cached_summary: null,
      audio_available: available,
      local_session_id: null,
    });
    // Read back, the fields the copy lacks take neutral values: a manual recording without an entity.
    expect(fromCachedMeeting(cached)).toEqual({ ...original, source: 'manual', entity: null, audio_cloud_status: back, progress_stage: null });
  });

  it('a copy without a start time reads as the epoch', () => {
    expect(fromCachedMeeting({ ...toCachedMeeting(meeting({})), started_at: null }).started_at).toBe('1970-01-01T00:00:00.000Z');
  });
});

describe('sorting the home table', () => {
  const rows = [
    meeting({ id: 'b', title: 'בנק', started_at: '2026-12-02T00:00:00Z' }),
    meeting({ id: 'u', title: '', started_at: '2026-12-03T00:00:00Z' }),
    meeting({ id: 'a', title: 'אגוז', started_at: '2026-12-01T00:00:00Z' }),
    meeting({ id: 'q', title: 'קטן', started_at: '2026-11-30T00:00:00Z' }),
  ];
  it.each([
    // The untitled row sorts where its text "פגישה ללא שם" falls, between ב and ק.
    { column: 'title' as const, direction: 'asc' as const, order: ['a', 'b', 'u', 'q'] },
    { column: 'title' as const, direction: 'desc' as const, order: ['q', 'u', 'b', 'a'] },
    { column: 'date' as const, direction: 'desc' as const, order: ['u', 'b', 'a', 'q'] },
    { column: 'date' as const, direction: 'asc' as const, order: ['q', 'a', 'b', 'u'] },
  ])('$column $direction', ({ column, direction, order }) => {
    expect(sortMeetings(rows, { column, direction }).map((row) => row.id)).toEqual(order);
  });

  it.each([
    { why: 'the active column flips', current: { column: 'date', direction: 'desc' }, clicked: 'date', next: { column: 'date', direction: 'asc' } },
    { why: 'titles start ascending', current: { column: 'date', direction: 'desc' }, clicked: 'title', next: { column: 'title', direction: 'asc' } },
    { why: 'dates start newest first', current: { column: 'title', direction: 'asc' }, clicked: 'date', next: { column: 'date', direction: 'desc' } },
  ] as const)('$why', ({ current, clicked, next }) => {
    expect(nextSort(current, clicked)).toEqual(next);
  });
});

describe('an inline rename', () => {
  it.each([
    { edited: '   ', current: 'ישן', saved: null, why: 'spaces only cancel' },
    { edited: ' ישן ', current: 'ישן', saved: null, why: 'the same title sends nothing' },
    { edited: ' חדש ', current: 'ישן', saved: 'חדש', why: 'a new title is trimmed' },
  ])('$why', ({ edited, current, saved }) => {
    expect(titleToSave(edited, current)).toBe(saved);
  });
});

describe('the home list fetch', () => {
  let shell: FakeShell | null = null;
  afterEach(() => {
    shell?.uninstall();
    shell = null;
    vi.restoreAllMocks();
  });

  const served: MeetingPage = { items: [meeting({ title: 'מהשרת', status: 'ready' })], total: 120, limit: 50, offset: 0 };
  const copy = [toCachedMeeting(meeting({ title: 'מהעותק', status: 'ready' }))];
  const offline = new ApiError('offline', 0, true);
  const noFilters = { search: '', source: '', entityId: '' };

  it.each([
    { why: 'the service answers: its list, copied to the core', desktop: true, filters: noFilters, list: 'ok', cacheWrite: 'ok', titles: ['מהשרת'], total: 120 },
    { why: 'the copy cannot be written: the fresh list still shows', desktop: true, filters: noFilters, list: 'ok', cacheWrite: 'fails', titles: ['מהשרת'], total: 120 },
    { why: 'offline on the desktop: the core\'s copy', desktop: true, filters: noFilters, list: 'fails', cacheWrite: 'ok', titles: ['מהעותק'], total: 1 },
    { why: 'offline with a search: the failure stands', desktop: true, filters: { ...noFilters, search: 'x' }, list: 'fails', cacheWrite: 'ok', titles: null, total: 0 },
    { why: 'offline in a browser: the failure stands', desktop: false, filters: noFilters, list: 'fails', cacheWrite: 'ok', titles: null, total: 0 },
  ])('$why', async ({ desktop, filters, list, cacheWrite, titles, total }) => {
    if (desktop) {
      shell = installFakeShell('main');
      if (cacheWrite === 'fails') shell.fail('cache_meetings', 'database');
      shell.answer('cached_meetings', copy);
    }
    const listed = vi.spyOn(meetingsApi, 'listMeetings').mockImplementation(async () => {
      if (list === 'fails') throw offline;
      return served;
    });
    const answer = fetchHomeList(filters).then(
      (page) => page,
      (error: unknown) => error,
    );
    const page = await answer;
    if (titles === null) expect(page).toBe(offline);
    else expect(page).toMatchObject({ items: titles.map((title) => expect.objectContaining({ title })), total, limit: 50, offset: 0 });
    expect(listed).toHaveBeenCalledWith(expect.objectContaining({ limit: 50, sort: 'newest', q: filters.search || undefined }));
    if (desktop && list === 'ok') expect(shell!.posted.find((m) => m.cmd === 'cache_meetings')?.args.meetings).toHaveLength(1);
  });
});

describe('the in-flight status sync', () => {
  it('writes new statuses into every list and refreshes a meeting that left processing', async () => {
    const cache = new QueryClient();
    const key = meetingKeys.homeList('u1', { search: '', source: '', entityId: '' });
    const first = meeting({ id: 'm1', status: 'transcribing' });
    const second = meeting({ id: 'm2', status: 'queued' });
    cache.setQueryData<MeetingPage>(key, { items: [first, second], total: 2, limit: 50, offset: 0 });
    cache.setQueryData(meetingKeys.detail('m1'), first);
    const status = (value: string) => ({ status: value, stage: null, error_code: null, error_message_user: null, uploads_verified: 0, uploads_total: 0 }) as never;

    applySyncedStatuses(cache, new Map([['m1', status('ready')], ['m2', status('queued')]]));
    const items = cache.getQueryData<MeetingPage>(key)!.items;
    expect(items.map((item) => item.status)).toEqual(['ready', 'queued']);
    expect(items[1]).toBe(second);
    expect(cache.getQueryState(meetingKeys.detail('m1'))?.isInvalidated).toBe(true);
  });
});
