import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ManualUpdatePolicy } from '../base/api/records';
import { createManualUpdatePolicy, manualUpdateAction, type PolicyPorts, updateChannel } from './manual-update-policy';

const SIX_HOURS_MS = 6 * 60 * 60_000;

const offer = (target: string): ManualUpdatePolicy => ({
  update_available: true,
  target_version: target,
  title: 'גרסה חדשה',
  body: 'תיקונים',
  download_url: 'https://mervalo.co.il/download',
});

describe('the manual-update policy', () => {
  let answer: ManualUpdatePolicy;
  let dismissed: string | null;
  let ports: PolicyPorts & { fetchPolicy: ReturnType<typeof vi.fn> };

  beforeEach(() => {
    vi.useFakeTimers();
    answer = offer('0.2.0');
    dismissed = null;
    ports = {
      desktop: () => true,
      appVersion: async () => '0.1.52',
      isStoreBuild: async () => false,
      fetchPolicy: vi.fn(async () => answer),
      dismissedTarget: () => dismissed,
      rememberDismissed: (target) => {
        dismissed = target;
      },
    };
  });
  afterEach(() => vi.useRealTimers());

  it('asks with the running version on the Linux channel, then every six hours', async () => {
    const policy = createManualUpdatePolicy(ports);
    const stop = policy.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(ports.fetchPolicy).toHaveBeenCalledWith({ current_version: '0.1.52', channel: 'linux' });
    await vi.advanceTimersByTimeAsync(SIX_HOURS_MS - 1);
    expect(ports.fetchPolicy).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(ports.fetchPolicy).toHaveBeenCalledTimes(2);
    stop();
    await vi.advanceTimersByTimeAsync(SIX_HOURS_MS);
    expect(ports.fetchPolicy).toHaveBeenCalledTimes(2);
  });

  it('keeps a dialog dismissed for 0.2.0 closed while 0.2.0 is offered, and opens it for 0.2.1', async () => {
    const policy = createManualUpdatePolicy(ports);
    policy.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(policy.state.getState().dialogOpen).toBe(true);
    policy.dismissDialog();
    expect(dismissed).toBe('0.2.0');
    expect(policy.state.getState().dialogOpen).toBe(false);

    await vi.advanceTimersByTimeAsync(SIX_HOURS_MS);
    expect(policy.state.getState()).toMatchObject({ dialogOpen: false, answer: { target_version: '0.2.0' } });
    // A new page of the same run still remembers the dismissal.
    const again = createManualUpdatePolicy(ports);
    again.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(again.state.getState().dialogOpen).toBe(false);

    answer = offer('0.2.1');
    await vi.advanceTimersByTimeAsync(SIX_HOURS_MS);
    expect(policy.state.getState().dialogOpen).toBe(true);
  });

  it('keeps the last answer when a request fails, and drops an answer that comes after the stop', async () => {
    const policy = createManualUpdatePolicy(ports);
    const stop = policy.start();
    await vi.advanceTimersByTimeAsync(0);
    ports.fetchPolicy.mockRejectedValueOnce(new Error('offline'));
    await vi.advanceTimersByTimeAsync(SIX_HOURS_MS);
    expect(policy.state.getState().answer?.target_version).toBe('0.2.0');

    const late = createManualUpdatePolicy(ports);
    const stopLate = late.start();
    stopLate();
    await vi.advanceTimersByTimeAsync(0);
    expect(late.state.getState()).toMatchObject({ answer: null, dialogOpen: false });
    stop();
  });

  it.each<{ why: string; store: () => Promise<boolean>; os: 'linux' | 'macos' | 'windows'; channel: string }>([
    { why: 'a store build', store: async () => true, os: 'linux', channel: 'msix' },
    { why: 'a failed store query counts as not one', store: () => Promise.reject(new Error('no')), os: 'linux', channel: 'linux' },
    { why: 'macOS', store: async () => false, os: 'macos', channel: 'macos' },
    { why: 'Windows', store: async () => false, os: 'windows', channel: 'windows' },
  ])('the channel of $why is $channel', async ({ store, os, channel }) => {
    await expect(updateChannel(store, os)).resolves.toBe(channel);
  });
});

describe('manualUpdateAction', () => {
  const actionPorts = (outcome: () => Promise<string>) => ({
    desktop: () => true,
    installStoreUpdate: vi.fn(outcome) as never,
    openUrl: vi.fn(async () => {}),
  });

  it.each([
    { why: 'a download opens its address', inPlace: false, store: 'installed', outcome: 'opened', opened: true },
    { why: 'a store install that went through', inPlace: true, store: 'installed', outcome: 'installed', opened: false },
    { why: 'a store install the user canceled', inPlace: true, store: 'canceled', outcome: 'canceled', opened: false },
    { why: 'a store install refused while recording', inPlace: true, store: 'recording', outcome: 'none', opened: false },
    { why: 'a failed store install falls back to the address', inPlace: true, store: 'failed', outcome: 'opened', opened: true },
  ])('$why', async ({ inPlace, store, outcome, opened }) => {
    const ports = actionPorts(async () => store);
    await expect(manualUpdateAction(offer('0.2.0'), inPlace, ports)).resolves.toBe(outcome);
    expect(ports.openUrl.mock.calls).toEqual(opened ? [['https://mervalo.co.il/download']] : []);
  });

  it('answers none without an address', async () => {
    await expect(manualUpdateAction({ ...offer('0.2.0'), download_url: '' }, false, actionPorts(async () => 'none'))).resolves.toBe('none');
  });
});
