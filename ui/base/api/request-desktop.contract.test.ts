// The page's `request` on the desktop road: the page posts `http_request` to the shell, the core's
// HTTP bridge sends it to the service double on loopback, and the page reads the answer as it does
// in the application. The core is mervalo-cli, one process per call, over a data folder of its own.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { DoubleControl } from '../../../tools/service-double/src/control-client';
import { type RunningDouble, startServiceDouble } from '../../../tools/service-double/src/server';
import { buildSettings } from '../bridge/build-settings';
import { apiFailureOf } from '../testing/api-failure';
import { request } from './request';

const session = vi.hoisted(() => ({ token: null as string | null }));
vi.mock('./auth-client', () => ({ currentAccessToken: async () => session.token }));
vi.mock('../diagnostics/connectivity', () => ({ requestConnectivityCheck: () => {} }));

// Set by scripts/run-tests.sh to the build it has just made.
const cli = process.env.MERVALO_CLI;

/** One command in a fresh core process; its answer is the one line that is not an event. */
function invokeCore(dataDir: string, message: { cmd: string; args: Record<string, unknown> }): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const core = spawn(cli!, ['invoke', '--ephemeral-key', '--fake-audio', message.cmd, JSON.stringify(message.args)], {
      env: { ...process.env, MERVALO_DATA_DIR: dataDir },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    core.stdout.on('data', (chunk: Buffer) => (out += chunk.toString('utf8')));
    core.stderr.on('data', (chunk: Buffer) => (err += chunk.toString('utf8')));
    core.on('error', reject);
    core.on('close', () => {
      const answer = out.split('\n').find((line) => line.startsWith('{"ok":'));
      if (answer === undefined) reject(new Error(`no answer from mervalo-cli: ${out}${err}`));
      else resolve(answer);
    });
  });
}

describe.skipIf(!cli)('request through the core on the desktop', () => {
  let double: RunningDouble;
  let control: DoubleControl;
  let dataDir: string;

  beforeAll(async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    double = await startServiceDouble({ clock: 'manual', seed: 'none' });
    control = new DoubleControl(double.url);
    dataDir = mkdtempSync(join(tmpdir(), 'mervalo-request-desktop-'));
    Object.assign(buildSettings, { API_BASE_URL: double.url });
    // What the desktop shell injects into its windows: the shell object and the message handler.
    Object.assign(globalThis, {
      __MERVALO_SHELL__: { label: 'main' },
      webkit: { messageHandlers: { mervalo: { postMessage: (message: { cmd: string; args: Record<string, unknown> }) => invokeCore(dataDir, message) } } },
    });
    const user = double.state.accounts.addUser({ email: 'dana@example.test', display_name: 'דנה' });
    session.token = double.state.accounts.issueSession(user).access_token;
  });

  afterAll(async () => {
    vi.restoreAllMocks();
    const g = globalThis as { __MERVALO_SHELL__?: unknown; webkit?: unknown };
    delete g.__MERVALO_SHELL__;
    delete g.webkit;
    await double?.close();
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  });

  it('sends a signed-in POST with its JSON body and reads the created record', async () => {
    const clientId = randomUUID();
    const meeting = await request<{ id: string; title: string }>('/v1/meetings', {
      method: 'POST',
      body: { client_meeting_id: clientId, title: 'סקירה שבועית', source: 'manual', recording_mode: 'manual', started_at: '2026-03-01T09:00:00Z' },
    });
    expect(meeting.title).toBe('סקירה שבועית');
    const rows = await control.table('meetings');
    expect(rows.find((row) => row.id === meeting.id)).toMatchObject({ client_meeting_id: clientId, title: 'סקירה שבועית' });
  });

  it('carries the query of a GET and its answer', async () => {
    await control.clearRequests();
    await expect(request('/health', { anonymous: true, query: { probe: 'desktop', empty: '' } })).resolves.toEqual({ status: 'ok' });
    const [logged] = await control.requests();
    expect(logged).toMatchObject({ method: 'GET', path: '/health', query: { probe: 'desktop' }, has_authorization: false });
  });

  it("turns the service's refusal into ApiError with its code and status", async () => {
    const error = await apiFailureOf(request('/v1/meetings', { method: 'POST', anonymous: true, body: {} }));
    expect(error).toMatchObject({ code: 'unauthorized', status: 401, retryable: false });
  });

  it('reports a service that is not listening as offline', async () => {
    const closed = await startServiceDouble({ clock: 'manual', seed: 'none' });
    await closed.close();
    Object.assign(buildSettings, { API_BASE_URL: closed.url });
    try {
      const error = await apiFailureOf(request('/health', { anonymous: true }));
      expect(error).toMatchObject({ code: 'offline', status: 0, retryable: true });
      expect(error.detail).toMatch(/network_unreachable/);
    } finally {
      Object.assign(buildSettings, { API_BASE_URL: double.url });
    }
  });
});
