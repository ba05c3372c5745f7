import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type ChangeFeed, createLiveMeetingsChannel, type FeedHandlers } from './live-meetings-channel';

/** A change feed the test drives: it remembers each subscription's handlers. */
function fakeFeed(options: { failSubscribe?: boolean } = {}) {
  const subscriptions: { userId: string; handlers: FeedHandlers; removed: boolean }[] = [];
  const feed: ChangeFeed = {
    subscribe(userId, handlers) {
      if (options.failSubscribe) throw new Error('socket refused');
      const entry = { userId, handlers, removed: false };
      subscriptions.push(entry);
      return { remove: async () => void (entry.removed = true) };
    },
  };
  return { feed, subscriptions, latest: () => subscriptions.at(-1)! };
}

function setVisibility(state: 'visible' | 'hidden') {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
}

describe('the live meetings channel', () => {
  let markStale: ReturnType<typeof vi.fn<() => void>>;

  beforeEach(() => {
    vi.useFakeTimers();
    setVisibility('visible');
    markStale = vi.fn<() => void>();
    vi.spyOn(console, 'info').mockImplementation(() => {});
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  /** A channel for one user whose feed went live, with the refresh of going live behind it. */
  function liveChannel() {
    const { feed, latest } = fakeFeed();
    const channel = createLiveMeetingsChannel({ feed, markStale });
    channel('user-a');
    latest().handlers.onStatus('SUBSCRIBED');
    vi.advanceTimersByTime(300);
    markStale.mockClear();
    return { channel, latest };
  }

  it('subscribes to the user and refreshes once when it goes live', () => {
    const { feed, subscriptions, latest } = fakeFeed();
    const channel = createLiveMeetingsChannel({ feed, markStale });
    channel('user-a');
    expect(subscriptions.map((s) => s.userId)).toEqual(['user-a']);
    latest().handlers.onStatus('SUBSCRIBED');
    vi.advanceTimersByTime(299);
    expect(markStale).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(markStale).toHaveBeenCalledTimes(1);
    channel(null);
  });

  it('folds three changes within 300 ms into one refresh', () => {
    const { channel, latest } = liveChannel();
    for (const type of ['INSERT', 'UPDATE', 'UPDATE']) {
      latest().handlers.onChange(type);
      vi.advanceTimersByTime(100);
    }
    vi.advanceTimersByTime(300);
    expect(markStale).toHaveBeenCalledTimes(1);
    expect(console.info).toHaveBeenCalledWith('[mervalo] live_meetings_refresh reason=UPDATE');
    channel(null);
  });

  it.each([
    { why: 'the feed is down and the page visible', status: 'CHANNEL_ERROR', visibility: 'visible', refreshes: 2 },
    { why: 'the feed closed and the page visible', status: 'CLOSED', visibility: 'visible', refreshes: 2 },
    { why: 'the feed is down and the page hidden', status: 'CHANNEL_ERROR', visibility: 'hidden', refreshes: 0 },
    { why: 'the feed is live', status: 'SUBSCRIBED', visibility: 'visible', refreshes: 1 },
  ] as const)('over 40 seconds, when $why, refreshes $refreshes times', ({ status, visibility, refreshes }) => {
    const { feed, latest } = fakeFeed();
    const channel = createLiveMeetingsChannel({ feed, markStale });
    channel('user-a');
    latest().handlers.onStatus(status);
    setVisibility(visibility);
    vi.advanceTimersByTime(40_000 + 300);
    expect(markStale).toHaveBeenCalledTimes(refreshes);
    channel(null);
  });

  it('polls while a subscription failed outright', () => {
    const { feed } = fakeFeed({ failSubscribe: true });
    const channel = createLiveMeetingsChannel({ feed, markStale });
    channel('user-a');
    expect(console.info).toHaveBeenCalledWith('[mervalo] live_meetings_subscribe_failed socket refused');
    vi.advanceTimersByTime(20_300);
    expect(markStale).toHaveBeenCalledTimes(1);
    channel(null);
  });

  it('keeps the channel for the same user, replaces it for another, and stops everything on null', () => {
    const { feed, subscriptions, latest } = fakeFeed();
    const channel = createLiveMeetingsChannel({ feed, markStale });
    channel('user-a');
    channel('user-a');
    expect(subscriptions).toHaveLength(1);

    channel('user-b');
    expect(subscriptions.map((s) => [s.userId, s.removed])).toEqual([
      ['user-a', true],
      ['user-b', false],
    ]);
    // Late news of the old subscription changes nothing.
    subscriptions[0]!.handlers.onChange('UPDATE');
    vi.advanceTimersByTime(300);
    expect(markStale).not.toHaveBeenCalled();

    latest().handlers.onChange('UPDATE');
    channel(null);
    expect(latest().removed).toBe(true);
    vi.advanceTimersByTime(60_000);
    expect(markStale).not.toHaveBeenCalled();
  });

  it('refreshes when the window regains focus while a user is set', () => {
    const { channel } = liveChannel();
    window.dispatchEvent(new Event('focus'));
    vi.advanceTimersByTime(300);
    expect(markStale).toHaveBeenCalledTimes(1);

    channel(null);
    window.dispatchEvent(new Event('focus'));
    vi.advanceTimersByTime(300);
    expect(markStale).toHaveBeenCalledTimes(1);
  });
});
