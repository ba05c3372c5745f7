// The marketing prompt's timing on the home screen, with a fake clock and the core's settings
// played by the fake shell.
import type { Session } from '@supabase/supabase-js';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeShell, installFakeShell } from '../base/testing/fake-shell';
import { uiStrings } from '../base/strings/ui-strings';
import type { AccountState } from '../base/api/records';
import { authStore } from '../auth';
import { marketingConsentKey } from './marketing-consent';
import { MarketingConsentPrompt } from './marketing-consent-prompt';

const NOW = Date.parse('2026-06-10T12:00:00Z');
const DAY = 86_400_000;

let shell: FakeShell;
let settings: Map<string, string>;

/** Each test takes users of its own: the prompt is shown to a user once per page run. */
function renderPrompt(userId: string, { blocked = false, createdDaysAgo = 3 } = {}) {
  authStore.setState({
    session: { user: { id: userId } } as unknown as Session,
    me: { profile: { id: userId, created_at: new Date(NOW - createdDaysAgo * DAY).toISOString() } } as unknown as AccountState,
  });
  const cache = new QueryClient();
  cache.setQueryData(marketingConsentKey(userId), null);
  const view = render(
    <QueryClientProvider client={cache}>
      <MarketingConsentPrompt blocked={blocked} />
    </QueryClientProvider>,
  );
  return view;
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const prompt = () => screen.queryByRole('dialog', { name: uiStrings.home.marketingTitle });

describe('the marketing-consent prompt', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: NOW, toFake: ['setTimeout', 'setInterval', 'clearTimeout', 'clearInterval', 'Date'] });
    shell = installFakeShell();
    settings = new Map();
    shell.answer('get_setting', ({ args }: { args: { key: string } }) => settings.get(args.key) ?? null);
    shell.answer('set_setting', ({ args }: { args: { key: string; value: string } }) => void settings.set(args.key, args.value));
  });
  afterEach(() => {
    vi.useRealTimers();
    shell.uninstall();
  });

  it('first looks after four seconds on the screen', async () => {
    renderPrompt('u-1');
    await advance(3_999);
    expect(prompt()).toBeNull();
    await advance(1);
    expect(prompt()).not.toBeNull();
  });

  it('waits while another dialog is on screen and opens at the next look after it closed', async () => {
    const other = document.createElement('div');
    other.setAttribute('role', 'dialog');
    document.body.append(other);
    renderPrompt('u-2');
    await advance(4_000);
    expect(prompt()).toBeNull();
    other.remove();
    await advance(29_000);
    expect(prompt()).toBeNull();
    await advance(1_000);
    expect(prompt()).not.toBeNull();
  });

  it('does not open while blocked by a live recording', async () => {
    renderPrompt('u-3', { blocked: true });
    await advance(64_000);
    expect(prompt()).toBeNull();
  });

  it('waits a day for a new account that has not seen a summary, and not for one that has', async () => {
    renderPrompt('u-4', { createdDaysAgo: 0.5 });
    await advance(34_000);
    expect(prompt()).toBeNull();

    settings.set('marketing_summary_viewed.u-5', new Date(NOW).toISOString());
    renderPrompt('u-5', { createdDaysAgo: 0.001 });
    await advance(4_000);
    expect(prompt()).not.toBeNull();
  });

  it('closing without an answer counts one close, and is not asked again in this run', async () => {
    settings.set('marketing_prompt_snooze.u-6', JSON.stringify({ closes: 1, lastClosedAt: new Date(NOW - 8 * DAY).toISOString() }));
    renderPrompt('u-6');
    await advance(4_000);
    await act(async () => screen.getByRole('button', { name: uiStrings.a11y.closeDialog }).click());
    await advance(0);
    expect(prompt()).toBeNull();
    expect(JSON.parse(settings.get('marketing_prompt_snooze.u-6')!)).toEqual({ closes: 2, lastClosedAt: new Date(NOW + 4_000).toISOString() });
    await advance(60_000);
    expect(prompt()).toBeNull();
  });
});
