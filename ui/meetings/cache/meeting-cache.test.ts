import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../base/testing/fake-shell';
import type { Meeting, MeetingPage } from '../../base/api/records';
import { attachMeetingQueryCache, clearMeetingCaches, insertOptimisticMeeting, localMeetingRecord, markMeetingProcessing, rewriteCachedEntry } from './meeting-cache';
import { meetingKeys } from './meeting-keys';
import { meetingRoute } from './meeting-status';
import { addOptimisticProcessing, clearOptimisticProcessing } from './optimistic-processing';

const STORED = 'mervalo.optimisticProcessingIds';
const meeting = (id: string, status: string): Meeting => ({ ...localMeetingRecord({ id }), status: status as Meeting['status'] });
const page = (...items: Meeting[]): MeetingPage => ({ items, total: items.length, limit: 50, offset: 0 });
const stored = () => JSON.parse(localStorage.getItem(STORED) ?? 'null');

let cache: QueryClient;
beforeEach(() => {
  clearOptimisticProcessing();
  cache = new QueryClient();
  attachMeetingQueryCache(cache);
});
afterEach(() => cache.clear());

describe('meetingRoute', () => {
  it.each([
    ...['finalizing', 'uploading', 'queued', 'transcribing', 'diarizing', 'summarizing', 'indexing', 'failed'].map((status) => ({ status, route: '/processing/m 1' })),
    ...['draft', 'recording', 'ready', 'deleting', 'deleted', 'discarded'].map((status) => ({ status, route: '/meetings/m 1' })),
  ])('$status opens $route', ({ status, route }) => {
    expect(decodeURIComponent(meetingRoute('m 1', status))).toBe(route);
  });
});

describe('the rewrite rule', () => {
  it.each([
    { why: 'an unmarked meeting stays', marked: false, status: 'recording', shown: 'recording', stillMarked: false },
    { why: 'marked and still recording: finalizing', marked: true, status: 'recording', shown: 'finalizing', stillMarked: true },
    { why: 'marked and a draft: finalizing', marked: true, status: 'draft', shown: 'finalizing', stillMarked: true },
    { why: 'marked and finalizing: kept marked', marked: true, status: 'finalizing', shown: 'finalizing', stillMarked: true },
    { why: 'the server moved on: unmarked', marked: true, status: 'uploading', shown: 'uploading', stillMarked: false },
    { why: 'failed: unmarked', marked: true, status: 'failed', shown: 'failed', stillMarked: false },
  ])('$why', ({ marked, status, shown, stillMarked }) => {
    if (marked) addOptimisticProcessing('m1');
    const copy = meeting('m1', status);
    const rewritten = rewriteCachedEntry(meetingKeys.detail('m1'), copy) as Meeting;
    expect(rewritten.status).toBe(shown);
    expect(rewritten === copy).toBe(shown === status);
    expect(stored()?.includes('m1') ?? false).toBe(stillMarked);
  });

  it('a list is a new value only when an item changed', () => {
    addOptimisticProcessing('m1');
    const unchanged = page(meeting('m2', 'recording'));
    expect(rewriteCachedEntry(meetingKeys.lists, unchanged)).toBe(unchanged);
    const changed = rewriteCachedEntry(meetingKeys.lists, page(meeting('m1', 'recording'), meeting('m2', 'ready'))) as MeetingPage;
    expect(changed.items.map((item) => item.status)).toEqual(['finalizing', 'ready']);
  });

  it.each([
    { why: 'anything but an array of ids', value: '{"m1":true}' },
    { why: 'an empty id', value: '["m1",""]' },
    { why: 'not JSON', value: 'm1' },
  ])('a stored set of $why reads as empty', async ({ value }) => {
    localStorage.setItem(STORED, value);
    vi.resetModules();
    const fresh = await import('./optimistic-processing');
    expect(fresh.hasOptimisticProcessing()).toBe(false);
  });
});

describe('markMeetingProcessing', () => {
  it('shows a just-stopped meeting as finalizing everywhere until the server moves past the hand-over', async () => {
    const shell = installFakeShell('main');
    const listKey = meetingKeys.homeList('u1', { search: '', source: '', entityId: '' });
    cache.setQueryData(listKey, page(meeting('m1', 'recording'), meeting('m2', 'ready')));
    cache.setQueryData(meetingKeys.detail('m1'), meeting('m1', 'recording'));

    markMeetingProcessing('m1');
    expect(cache.getQueryData<MeetingPage>(listKey)!.items.map((item) => item.status)).toEqual(['finalizing', 'ready']);
    expect(cache.getQueryData<Meeting>(meetingKeys.detail('m1'))!.status).toBe('finalizing');
    expect(cache.getQueryData(meetingKeys.status('m1'))).toMatchObject({ status: 'finalizing', uploads_total: 0 });
    expect(stored()).toEqual(['m1']);
    await Promise.resolve();
    expect(shell.posted.some((message) => JSON.stringify(message).includes('mervalo://meeting-processing'))).toBe(true);

    // A fresh answer that still says "recording" is rewritten as it lands; one past the hand-over ends the mark.
    cache.setQueryData(meetingKeys.detail('m1'), meeting('m1', 'recording'));
    expect(cache.getQueryData<Meeting>(meetingKeys.detail('m1'))!.status).toBe('finalizing');
    cache.setQueryData(meetingKeys.detail('m1'), meeting('m1', 'uploading'));
    expect(cache.getQueryData<Meeting>(meetingKeys.detail('m1'))!.status).toBe('uploading');
    expect(stored()).toEqual([]);
    shell.uninstall();
  });

  it('answering another window broadcasts nothing', () => {
    const shell = installFakeShell('main');
    markMeetingProcessing('m1', { broadcast: false });
    expect(shell.posted).toEqual([]);
    shell.uninstall();
  });
});

describe('insertOptimisticMeeting', () => {
  const listKey = meetingKeys.homeList('u1', { search: '', source: '', entityId: '' });
  it('starts an empty list with the meeting', async () => {
    // A list whose first answer has not come yet.
    void cache.prefetchQuery({ queryKey: listKey, queryFn: () => new Promise<MeetingPage>(() => {}) });
    const inserted = meeting('m1', 'recording');
    insertOptimisticMeeting(inserted);
    expect(cache.getQueryData(listKey)).toEqual({ items: [inserted], total: 1, limit: 50, offset: 0 });
  });

  it.each([
    { why: 'a new meeting goes first and counts', before: page(meeting('m2', 'ready')), ids: ['m1', 'm2'], total: 2 },
    { why: 'a listed meeting takes the new fields', before: page(meeting('m2', 'ready'), { ...meeting('m1', 'draft'), title: 'old' }), ids: ['m2', 'm1'], total: 2 },
  ])('$why', ({ before, ids, total }) => {
    cache.setQueryData(listKey, before);
    insertOptimisticMeeting({ ...meeting('m1', 'recording'), title: 'new' });
    const after = cache.getQueryData<MeetingPage>(listKey)!;
    expect(after.items.map((item) => item.id)).toEqual(ids);
    expect(after.items.find((item) => item.id === 'm1')).toMatchObject({ title: 'new', status: 'recording' });
    expect(after.total).toBe(total);
  });
});

it('clearMeetingCaches forgets the marks and every cached entry', () => {
  cache.setQueryData(meetingKeys.detail('m1'), meeting('m1', 'ready'));
  addOptimisticProcessing('m1');
  clearMeetingCaches();
  expect(stored()).toEqual([]);
  expect(cache.getQueryData(meetingKeys.detail('m1'))).toBeUndefined();
});
