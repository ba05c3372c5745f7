import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeShell, installFakeShell } from '../../base/testing/fake-shell';
import { applySkewMeasurement, checkClockSkew, checkTokenSkew, clockSkewStore } from './clock-skew';
import { skewAmountText } from './clock-skew-dialog';

const reported = vi.hoisted(() => [] as unknown[]);
vi.mock('../../base/api/service-events', () => ({ serviceEvents: { reportClientError: async (report: unknown) => void reported.push(report) } }));

const MINUTE = 60_000;
const NOW = Date.parse('2026-12-16T10:00:00Z');

beforeEach(() => {
  clockSkewStore.setState({ skewMs: null, open: false, checking: false });
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('checkClockSkew against the Date header', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell('main');
  });
  afterEach(() => shell.uninstall());

  it.each([
    { why: 'five minutes behind exactly', offsetMs: 5 * MINUTE, skew: false },
    { why: 'five minutes and a second behind', offsetMs: 5 * MINUTE + 1000, skew: true },
    { why: 'five minutes and a second ahead', offsetMs: -(5 * MINUTE + 1000), skew: true },
    { why: 'in step', offsetMs: 0, skew: false },
  ])('$why is skew: $skew', async ({ offsetMs, skew }) => {
    shell.answer('http_request', { status: 200, headers: { Date: new Date(NOW - offsetMs).toUTCString() }, body: '{"status":"ok"}' });
    expect(await checkClockSkew(() => NOW)).toBe(skew);
    expect(clockSkewStore.getState()).toMatchObject({ skewMs: skew ? offsetMs : null, open: skew, checking: false });
  });

  it('a reply without a Date header or a failed request leaves a known skew alone', async () => {
    applySkewMeasurement(10 * MINUTE, 'server_date');
    shell.answer('http_request', { status: 200, headers: {}, body: '' });
    expect(await checkClockSkew(() => NOW)).toBe(false);
    shell.fail('http_request', 'transport_failure', 'reset');
    expect(await checkClockSkew(() => NOW)).toBe(true);
    expect(clockSkewStore.getState().skewMs).toBe(10 * MINUTE);
  });
});

describe('a skew over its life', () => {
  it('a dismissed dialog stays closed while the skew lasts, and returns after it cleared', () => {
    expect(applySkewMeasurement(20 * MINUTE, 'server_date')).toBe(true);
    clockSkewStore.getState().dismiss();
    applySkewMeasurement(21 * MINUTE, 'server_date');
    expect(clockSkewStore.getState()).toMatchObject({ skewMs: 21 * MINUTE, open: false });
    expect(applySkewMeasurement(MINUTE, 'server_date')).toBe(false);
    expect(clockSkewStore.getState()).toMatchObject({ skewMs: null, open: false });
    applySkewMeasurement(-30 * MINUTE, 'server_date');
    expect(clockSkewStore.getState()).toMatchObject({ skewMs: -30 * MINUTE, open: true });
    // The report is sent once per run and source, however often the skew comes back.
    expect(reported.filter((report) => (report as { code: string }).code === 'server_date')).toHaveLength(1);
  });

  it('reads the issue time of a token', () => {
    const payload = btoa(JSON.stringify({ iat: (NOW - 10 * MINUTE) / 1000 })).replace(/=+$/, '');
    checkTokenSkew(`header.${payload}.signature`, () => NOW);
    expect(clockSkewStore.getState().skewMs).toBe(10 * MINUTE);
    checkTokenSkew('not-a-token', () => NOW);
    expect(clockSkewStore.getState().skewMs).toBe(10 * MINUTE);
  });
});

describe('skewAmountText', () => {
  it.each([
    [59.4 * MINUTE, '59 דקות'],
    [-59.4 * MINUTE, '59 דקות'],
    [89 * MINUTE, 'שעה'],
    [90 * MINUTE, '2 שעות'],
  ])('%s ms reads %s', (skewMs, text) => {
    expect(skewAmountText(skewMs)).toBe(text);
  });
});
