import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RecorderState } from '../base/bridge/records';
import { CAP_STOP_AT_SECONDS, createDurationCapWatch } from './duration-cap';
import { type BannerInput, currentNavTarget, sidebarCollapsedAt, visibleBanners } from './layout-rules';
import { type FakeFramePorts, plugFakeFramePorts } from '../capture/testing';
import { recordingSnapshot } from '../base/testing/recording-snapshot';
import { type CoreRecordingState, quitBlocker } from '../capture/quit-blocker';

describe('quitBlocker', () => {
  const core = (state: RecorderState | 'fails', pending = false): CoreRecordingState => ({
    recorderState: () => (state === 'fails' ? Promise.reject(new Error('core gone')) : Promise.resolve(state)),
    hasPendingWork: () => Promise.resolve(pending),
  });
  let ports: FakeFramePorts;
  beforeEach(() => {
    ports = plugFakeFramePorts();
  });
  afterEach(() => ports.restore());

  it.each([
    { why: 'nothing at all', page: {}, uploader: {}, state: 'idle', pending: false, block: null },
    { why: 'a snapshot in the page', page: { snapshot: recordingSnapshot() }, uploader: {}, state: 'idle', pending: false, block: 'recording' },
    { why: 'a stop under way', page: { stopping: true }, uploader: {}, state: 'idle', pending: false, block: 'recording' },
    { why: 'a discard under way', page: { discarding: true }, uploader: {}, state: 'idle', pending: false, block: 'recording' },
    { why: 'the core paused', page: {}, uploader: {}, state: 'paused', pending: false, block: 'recording' },
    { why: 'the core finalizing', page: {}, uploader: {}, state: 'finalizing', pending: false, block: 'recording' },
    { why: 'the core unanswering', page: {}, uploader: {}, state: 'fails', pending: false, block: null },
    { why: 'chunks in flight', page: {}, uploader: { inFlight: 2 }, state: 'idle', pending: false, block: 'pending' },
    { why: 'the uploader offline', page: {}, uploader: { lastError: 'offline' }, state: 'idle', pending: false, block: 'pending' },
    { why: 'an uploader error that is final', page: {}, uploader: { lastError: 'not_found' }, state: 'idle', pending: false, block: null },
    { why: 'queued work in the core', page: {}, uploader: {}, state: 'idle', pending: true, block: 'pending' },
  ] as const)('$why: $block', async ({ page, uploader, state, pending, block }) => {
    ports.recording.setState(page);
    Object.assign(ports.uploaderStatus, uploader);
    expect(await quitBlocker(core(state, pending), true)).toBe(block);
  });

  it('outside the desktop nothing blocks', async () => {
    ports.recording.setState({ snapshot: recordingSnapshot() });
    expect(await quitBlocker(core('recording'), false)).toBeNull();
  });
});

describe('the duration-cap watch', () => {
  it('stops exactly once at 17,990 seconds, not at 17,989', async () => {
    let settle = () => {};
    const stop = vi.fn(() => new Promise<void>((resolve) => (settle = resolve)));
    const watch = createDurationCapWatch(stop);
    watch({ hasSnapshot: true, recordedSeconds: 17_989, stopping: false });
    expect(stop).not.toHaveBeenCalled();
    for (const seconds of [CAP_STOP_AT_SECONDS, 17_991, 17_992]) watch({ hasSnapshot: true, recordedSeconds: seconds, stopping: false });
    watch({ hasSnapshot: true, recordedSeconds: 17_993, stopping: true });
    expect(stop).toHaveBeenCalledTimes(1);
    settle();
    await Promise.resolve();
  });

  it('does nothing without a recording or while another stop runs', () => {
    const stop = vi.fn(() => Promise.resolve());
    const watch = createDurationCapWatch(stop);
    watch({ hasSnapshot: false, recordedSeconds: 18_000, stopping: false });
    watch({ hasSnapshot: true, recordedSeconds: 18_000, stopping: true });
    expect(stop).not.toHaveBeenCalled();
  });
});

describe('the sidebar', () => {
  it.each([
    [1_179, true],
    [1_180, false],
    [800, true],
    [1_600, false],
  ])('at %s px is collapsed: %s', (width, collapsed) => {
    expect(sidebarCollapsedAt(width)).toBe(collapsed);
  });
});

describe('banner precedence', () => {
  const calm: BannerInput = { signedIn: true, accountLoadFailed: false, connectivityBlocked: false, unsentCount: 0, authOffline: false, uploaderOnline: true };
  it.each([
    { why: 'all well', input: {}, banners: [] },
    { why: 'blocked hides unsent and offline', input: { connectivityBlocked: true, unsentCount: 2, authOffline: true }, banners: ['filter_blocked'] },
    { why: 'account sync hides offline but not unsent', input: { accountLoadFailed: true, unsentCount: 1, authOffline: true }, banners: ['account_sync_failed', 'unsent_recordings'] },
    { why: 'offline hides unsent', input: { uploaderOnline: false, unsentCount: 3 }, banners: ['offline'] },
    { why: 'unsent alone', input: { unsentCount: 1 }, banners: ['unsent_recordings'] },
    { why: 'account sync needs a session', input: { signedIn: false, accountLoadFailed: true }, banners: [] },
    { why: 'account sync and blocked together', input: { accountLoadFailed: true, connectivityBlocked: true }, banners: ['account_sync_failed', 'filter_blocked'] },
  ] as const)('$why', ({ input, banners }) => {
    expect(visibleBanners({ ...calm, ...input })).toEqual(banners);
  });
});

describe('currentNavTarget', () => {
  it.each([
    { path: '/', current: 'home' },
    { path: '/meetings/m1', current: 'home' },
    { path: '/meetings/m1/deeper', current: 'home' },
    { path: '/processing/m1', current: 'home' },
    { path: '/import', current: 'home' },
    { path: '/sample-meeting', current: null },
    { path: '/entities', current: 'entities' },
    { path: '/entities/e1', current: 'entities' },
    { path: '/entitiesx', current: null },
    { path: '/admin/users/u1', current: 'admin' },
    { path: '/settings', current: 'settings' },
    { path: '/delete-account', current: 'settings' },
  ])('$path marks $current', ({ path, current }) => {
    expect(currentNavTarget(path)).toBe(current);
  });
});
