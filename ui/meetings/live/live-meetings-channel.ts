// Keeps the meetings lists fresh: the back end's change feed of the user's meeting rows marks them
// stale, and while the feed is not live a slow poll does, as long as the page is visible.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { logDebug } from '../../base/diagnostics/debug-log';
import { backendClient } from '../../base/api/backend-client';
import { invalidateMeetingQueries } from '../cache/meeting-cache';

const REFRESH_DEBOUNCE_MS = 300;
const FALLBACK_POLL_MS = 20_000;
const LIVE_STATUS = 'SUBSCRIBED';

export interface FeedHandlers {
  /** A change of one of the user's meeting rows, by its event type. */
  onChange(eventType: string): void;
  onStatus(status: string): void;
}

export interface FeedSubscription {
  remove(): Promise<unknown>;
}

/** Where the changes come from; the back end's realtime channels in the application. */
export interface ChangeFeed {
  subscribe(userId: string, handlers: FeedHandlers): FeedSubscription;
}

export interface LiveMeetingsChannelDeps {
  feed: ChangeFeed;
  /** Marks the cached meetings lists stale, which reloads the visible one. */
  markStale(): void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const pageVisible = () => document.visibilityState === 'visible';

/** The back end's change feed of the `meetings` table, limited to the user's own rows. */
export const backendChangeFeed: ChangeFeed = {
  subscribe(userId, { onChange, onStatus }) {
    const client = backendClient();
    const channel = client
      .channel(`meetings:${userId}`)
      .on('postgres_changes', { event: '*', schema: 'public', table: 'meetings', filter: `user_id=eq.${userId}` }, (change) =>
        onChange(change.eventType),
      )
      .subscribe((status) => onStatus(status));
    return { remove: () => client.removeChannel(channel) };
  },
};

/**
 * The page's channel: call it with the signed-in profile's id whenever that changes, and with null
 * when the user signs out or the frame goes away.
 */
export function createLiveMeetingsChannel({ feed, markStale }: LiveMeetingsChannelDeps): (userId: string | null) => void {
  let userId: string | null = null;
  let subscription: FeedSubscription | null = null;
  let live = false;
  let poll: ReturnType<typeof setInterval> | null = null;
  let pendingRefresh: ReturnType<typeof setTimeout> | null = null;
  let pageListeners = false;
  // Each subscription's callbacks carry the generation they belong to; a torn-down one's are ignored.
  let generation = 0;

  const refresh = (reason: string) => {
    if (pendingRefresh !== null) clearTimeout(pendingRefresh);
    pendingRefresh = setTimeout(() => {
      pendingRefresh = null;
      logDebug(`live_meetings_refresh reason=${reason}`);
      markStale();
    }, REFRESH_DEBOUNCE_MS);
  };

  const listenToPageOnce = () => {
    if (pageListeners) return;
    pageListeners = true;
    const onShown = () => {
      if (pageVisible() && userId !== null) refresh('visibility');
    };
    window.addEventListener('focus', onShown);
    document.addEventListener('visibilitychange', onShown);
  };

  const tearDown = () => {
    generation += 1;
    if (pendingRefresh !== null) clearTimeout(pendingRefresh);
    pendingRefresh = null;
    if (poll !== null) clearInterval(poll);
    poll = null;
    subscription
      ?.remove()
      .catch((error: unknown) => logDebug(`live_meetings_remove_failed ${messageOf(error)}`));
    subscription = null;
    live = false;
    userId = null;
  };

  const subscribe = (user: string) => {
    const mine = generation;
    const current = () => mine === generation;
    try {
      subscription = feed.subscribe(user, {
        onChange: (eventType) => current() && refresh(eventType),
        onStatus: (status) => {
          if (!current()) return;
          logDebug(`live_meetings_channel status=${status}`);
          const wasLive = live;
          live = status === LIVE_STATUS;
          if (live && !wasLive) refresh('subscribed');
        },
      });
    } catch (error) {
      logDebug(`live_meetings_subscribe_failed ${messageOf(error)}`);
      subscription = null;
    }
  };

  return (nextUser) => {
    listenToPageOnce();
    if (nextUser === null) {
      tearDown();
      return;
    }
    if (nextUser === userId && (subscription !== null || poll !== null)) return;
    tearDown();
    userId = nextUser;
    subscribe(nextUser);
    poll ??= setInterval(() => {
      if (!live && pageVisible()) refresh('fallback_poll');
    }, FALLBACK_POLL_MS);
  };
}

/** Follows the signed-in profile with the page's channel; closes it when the frame goes away. */
export function useLiveMeetingsChannel(profileId: string | null): void {
  const cache = useQueryClient();
  const [channel] = useState(() =>
    createLiveMeetingsChannel({ feed: backendChangeFeed, markStale: () => void invalidateMeetingQueries(undefined, cache) }),
  );
  useEffect(() => {
    try {
      channel(profileId);
    } catch (error) {
      console.error('live_meetings_sync_failed', error);
    }
    return () => channel(null);
  }, [channel, profileId]);
}
