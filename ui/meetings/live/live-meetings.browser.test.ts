// The live meetings channel in the built page, in headless Chromium, on the double's change feed.
import type { Page } from 'playwright-core';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openSignedIn, useDesktopPage } from '../../base/testing/desktop-page';

const ALICE = 'alice@example.test';

const desktop = useDesktopPage(ALICE);

interface WatchedPage {
  page: Page;
  /** Waits for a diagnostic line of the page that begins with `prefix`. */
  line(prefix: string): Promise<string>;
  /** From now on the page cannot reach the change feed. */
  cutFeed(): void;
}

let feedCut = false;
let lines: string[] = [];

// The whole context (only this file's pages) runs on a clock the test can move, and its change-feed
// sockets pass through a gate the test can close.
beforeAll(async () => {
  const context = desktop().served.context;
  await context.routeWebSocket(/\/realtime\//, (socket) => {
    if (feedCut) socket.close();
    else socket.connectToServer();
  });
  await context.clock.install();
  context.on('console', (message) => lines.push(message.text().replace(/^\[mervalo\] /, '')));
});

beforeEach(() => {
  feedCut = false;
  lines = [];
});

/** Signs in; the page's diagnostic lines are collected from its first moment. */
async function openWatched(): Promise<WatchedPage> {
  const page = await openSignedIn(desktop(), ALICE);
  return {
    page,
    line: async (prefix) => {
      const deadline = Date.now() + 15_000;
      for (;;) {
        const found = lines.find((line) => line.startsWith(prefix));
        if (found) return found;
        if (Date.now() > deadline) throw new Error(`the page never wrote "${prefix}"; it wrote:\n${lines.join('\n')}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    cutFeed: () => (feedCut = true),
  };
}

describe('the live meetings channel', () => {
  it('hears a change of one of the user\'s meetings and refreshes the lists', async () => {
    const seeded = await desktop().control.seed({ meetings: [{ user: ALICE, title: 'פגישת בוקר', status: 'queued' }] });
    const watched = await openWatched();
    await watched.line('live_meetings_channel status=SUBSCRIBED');
    await watched.line('live_meetings_refresh reason=subscribed');

    await desktop().control.injectStatus(seeded.meetings[0]!.id, { status: 'transcribing' });
    expect(await watched.line('live_meetings_refresh reason=UPDATE')).toBe('live_meetings_refresh reason=UPDATE');
    await watched.page.close();
  });

  it('with the feed dropped, the fallback poll still refreshes', async () => {
    const watched = await openWatched();
    await watched.line('live_meetings_channel status=SUBSCRIBED');
    watched.cutFeed();
    expect((await desktop().control.dropRealtime()).dropped).toBeGreaterThan(0);
    await watched.line('live_meetings_channel status=CHANNEL_ERROR');

    await watched.page.clock.fastForward(20_000);
    await watched.line('live_meetings_refresh reason=fallback_poll');
    await watched.page.close();
  });
});
