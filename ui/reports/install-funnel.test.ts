import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../base/testing/fake-shell';

const sent = vi.hoisted(() => ({ steps: [] as Record<string, any>[], reachable: true }));
vi.mock('../base/api/request', () => ({
  request: async (_path: string, options: { body: Record<string, any> }) => {
    if (!sent.reachable) throw new Error('offline');
    sent.steps.push(options.body);
  },
}));

// Each test is a fresh page: the install id is kept in memory for the page's life.
let funnel: typeof import('./install-funnel');
const { FUNNEL_KEYS, localDay } = await import('./install-funnel');
const funnelTick = (now: () => Date) => funnel.funnelTick(now);

/** A local time, so that midnight is the user's midnight. */
const at = (text: string) => () => new Date(text);
const stepsSent = () => sent.steps.map((step) => step.step);

describe('install funnel', () => {
  beforeEach(async () => {
    vi.resetModules();
    funnel = await import('./install-funnel');
    installFakeShell();
    localStorage.clear();
    sent.steps = [];
    sent.reachable = true;
  });

  it.each([
    ['the first day of the month', '2026-03-01T00:00:00', '2026-03-01'],
    ['the last minute of the year', '2026-12-31T23:59:59', '2026-12-31'],
    ['a single-digit month and day', '2027-01-09T12:00:00', '2027-01-09'],
  ])('names the local day of %s', (_why, time, day) => {
    expect(localDay(new Date(time))).toBe(day);
  });

  it('sends the first open once per install and the daily open once per local day', async () => {
    const rounds: [string, string, string[]][] = [
      ['a fresh install', '2026-03-01T09:00:00', ['app_first_open', 'app_open']],
      ['a restart the same day', '2026-03-01T23:59:00', []],
      ['the first tick after midnight', '2026-03-02T00:00:30', ['app_open']],
      ['later that day', '2026-03-02T18:00:00', []],
    ];
    for (const [why, time, expected] of rounds) {
      sent.steps = [];
      await funnelTick(at(time));
      expect(stepsSent(), why).toEqual(expected);
    }
    expect(localStorage.getItem(FUNNEL_KEYS.appOpenDay)).toBe('2026-03-02');
  });

  it('sends both steps on a later tick when the service was unreachable at first', async () => {
    sent.reachable = false;
    await funnelTick(at('2026-03-01T09:00:00'));
    expect(localStorage.getItem(FUNNEL_KEYS.firstOpenSent)).toBeNull();
    sent.reachable = true;
    await funnelTick(at('2026-03-01T10:00:00'));
    expect(stepsSent()).toEqual(['app_first_open', 'app_open']);
  });

  it('shares a tick asked for while one runs', async () => {
    await Promise.all([funnelTick(at('2026-03-01T09:00:00')), funnelTick(at('2026-03-01T09:00:00'))]);
    expect(stepsSent()).toEqual(['app_first_open', 'app_open']);
  });

  it('marks the first open of an install that already held a session as an upgrade, with the install fields', async () => {
    localStorage.setItem('sb-127-auth-token', '{}');
    localStorage.setItem('mervalo.meta.aid', '6F1C2D3E-0000-4000-8000-00000000000A');
    await funnelTick(at('2026-03-01T09:00:00'));
    expect(sent.steps[0]).toEqual({
      step: 'app_first_open',
      install_id: funnel.installId(),
      os: expect.any(String),
      aid: '6f1c2d3e-0000-4000-8000-00000000000a',
      props: { reason: 'upgrade' },
    });
    expect(localStorage.getItem(FUNNEL_KEYS.installId)).toBe(funnel.installId());
  });
});
