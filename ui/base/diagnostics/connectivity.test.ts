import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../testing/fake-shell';
import {
  blockedAccessRequestText,
  checkConnectivity,
  createConnectivityStore,
  judgeHealthReply,
  judgeProbeFailure,
  type HealthVerdict,
  probeServiceHealth,
  type Probes,
} from './connectivity';

describe('judging the service probe', () => {
  it.each([
    [418, '{"status":"ok"}', 'filtered'],
    [503, '', 'server_error'],
    [500, 'oops', 'server_error'],
    [200, '{"status":"ok"}', 'ok'],
    [200, '{"status":"degraded"}', 'filtered'],
    [200, '<html>blocked by filter</html>', 'filtered'],
    [200, 'null', 'filtered'],
    [302, '', 'filtered'],
    [404, '', 'filtered'],
  ])('status %d with %s is %s', (status, body, verdict) => {
    expect(judgeHealthReply(status, body)).toBe(verdict);
  });

  it.each([
    ['storage_failure: transport_failure', 'unreachable'],
    ['SSL certificate problem: unable to get local issuer certificate', 'filtered'],
    ['TLS handshake failed', 'filtered'],
    ['UnknownIssuer', 'filtered'],
    ['Invalid peer certificate', 'filtered'],
    ['network_unreachable', 'unreachable'],
  ])('a failure "%s" is %s', (detail, verdict) => {
    expect(judgeProbeFailure(detail)).toBe(verdict);
  });

  it('asks the core on the desktop and fails soft', async () => {
    const shell = installFakeShell();
    vi.spyOn(console, 'info').mockImplementation(() => {});
    shell.answer('http_request', { status: 200, headers: {}, body: '{"status":"ok"}' });
    await expect(probeServiceHealth()).resolves.toBe('ok');
    expect(shell.posted[0]?.args).toEqual({ request: { method: 'GET', url: 'http://127.0.0.1:8787/health' } });
    shell.fail('http_request', 'storage_failure', 'transport_failure');
    await expect(probeServiceHealth()).resolves.toBe('unreachable');
    shell.uninstall();
    vi.restoreAllMocks();
  });
});

function probes(verdicts: HealthVerdict[], backend: boolean): Probes & { waits: number[]; serviceCalls: () => number } {
  const queue = [...verdicts];
  const waits: number[] = [];
  let calls = 0;
  return {
    service: async () => {
      calls += 1;
      return queue.shift() ?? 'unreachable';
    },
    backend: async () => backend,
    wait: async (ms) => {
      waits.push(ms);
    },
    waits,
    serviceCalls: () => calls,
  };
}

describe('checkConnectivity', () => {
  it.each([
    [['ok'], false, 'ok', 1],
    [['server_error'], false, 'ok', 1],
    [['unreachable', 'ok'], false, 'ok', 2],
    [['unreachable', 'server_error'], false, 'ok', 2],
    [['filtered'], true, 'blocked', 1],
    [['unreachable', 'unreachable'], false, 'offline', 2],
    [['unreachable', 'unreachable'], true, 'blocked', 2],
    [['unreachable', 'filtered'], true, 'blocked', 2],
    [['filtered'], false, 'offline', 1],
  ] as const)('%o with a back end up %s is %s', async (verdicts, backend, state, serviceCalls) => {
    const fake = probes([...verdicts], backend);
    await expect(checkConnectivity(fake)).resolves.toBe(state);
    expect(fake.serviceCalls()).toBe(serviceCalls);
    expect(fake.waits).toEqual(serviceCalls === 2 ? [3000] : []);
  });
});

describe('the connectivity store', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    vi.spyOn(console, 'info').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function realisticProbes(verdict: HealthVerdict) {
    const service = vi.fn(async () => verdict);
    return {
      service,
      backend: vi.fn(async () => true),
      wait: (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)),
    };
  }

  it('runs one probe sequence for callers at the same moment', async () => {
    const fake = realisticProbes('ok');
    const store = createConnectivityStore(fake);
    const first = store.getState().check();
    const second = store.getState().check(true);
    expect(store.getState().checking).toBe(true);
    await Promise.all([first, second]);
    expect(fake.service).toHaveBeenCalledTimes(1);
    expect(store.getState()).toMatchObject({ state: 'ok', checking: false, lastCheckedAt: 1_000_000 });
  });

  it('waits 3 s before probing an unreachable service again', async () => {
    const fake = realisticProbes('unreachable');
    const store = createConnectivityStore(fake);
    const done = store.getState().check();
    await vi.advanceTimersByTimeAsync(2_999);
    expect(fake.service).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(fake.service).toHaveBeenCalledTimes(2);
    expect(store.getState().state).toBe('blocked');
  });

  it('checks again only 30 s after the last check, unless forced', async () => {
    const fake = realisticProbes('ok');
    const store = createConnectivityStore(fake);
    await store.getState().check();
    vi.setSystemTime(1_000_000 + 29_999);
    await store.getState().check();
    expect(fake.service).toHaveBeenCalledTimes(1);
    await store.getState().check(true);
    expect(fake.service).toHaveBeenCalledTimes(2);
    vi.setSystemTime(1_000_000 + 29_999 + 30_000);
    await store.getState().check();
    expect(fake.service).toHaveBeenCalledTimes(3);
  });
});

describe('blockedAccessRequestText', () => {
  it('names every host the application reaches, once each', () => {
    expect(blockedAccessRequestText().split('\n')).toEqual([
      'בקשה לאישור התוכנה מרוולו (תיעוד וסיכום פגישות במחשב, mervalo.co.il).',
      'התוכנה צריכה גישה לכתובות האלה:',
      '127.0.0.1',
      'mervalo.co.il',
    ]);
  });
});
