// A discard that races the registration of the recording's meeting, over the real core (mervalo-cli)
// and the service double. The page's recording store and uploader run as in the main window; the
// only thing the test adds is a gate on the wire that holds one message of the registration until
// the discard is done. However the race goes, and whichever of the two registers the meeting, the
// meeting ends discarded on the service, the core keeps no session and no meeting is put in the
// list for it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { DoubleControl } from '../../tools/service-double/src/control-client';
import { GONE_STATUSES } from '../../tools/service-double/src/meetings';
import { type RunningDouble, startServiceDouble } from '../../tools/service-double/src/server';
import { captureApi } from './capture-api';
import type { FrameUploader } from './uploader-port';
import { bridge } from '../base/bridge/bridge';
import { buildSettings } from '../base/bridge/build-settings';
import { CoreProcess, coreCli as cli } from '../base/testing/core-process';
import { createPageRecordingStore } from './page-recording-store';
import type { RecordingStore } from './recording-store';
import { createUploader } from './uploader';

const session = vi.hoisted(() => ({ token: null as string | null, userId: null as string | null }));
vi.mock('../base/api/auth-client', () => ({
  currentAccessToken: async () => session.token,
  currentSession: async () => ({ user: { id: session.userId }, access_token: session.token }),
}));
vi.mock('../base/diagnostics/connectivity', () => ({ requestConnectivityCheck: () => {} }));
vi.mock('../reports/client-errors', () => ({ reportClientErrorOnce: () => {} }));

type Message = { cmd: string; args: Record<string, any> };

async function waitFor<T>(read: () => Promise<T> | T, done: (value: T) => boolean, what: string): Promise<T> {
  const deadline = Date.now() + 30_000;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Which message of the registration the wire holds, and where. */
type Hold = 'the service creating the meeting' | 'the attach on its way to the core' | 'nothing: the attach lands first';

const createsMeeting = (message: Message) =>
  message.cmd === 'http_request' && message.args.request?.method === 'POST' && String(message.args.request?.url).endsWith('/v1/meetings');

describe.skipIf(!cli)('a discard racing the registration of its meeting', () => {
  let double: RunningDouble;
  let control: DoubleControl;
  let dataDir: string;
  let core: CoreProcess;
  /** Called with each message; resolves when the message may go on (before the core) or come back (after it). */
  let gate: { before(message: Message): Promise<void>; after(message: Message): Promise<void> };

  beforeAll(async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    double = await startServiceDouble({ clock: 'manual', seed: 'none' });
    control = new DoubleControl(double.url);
    dataDir = mkdtempSync(join(tmpdir(), 'mervalo-discard-race-'));
    Object.assign(buildSettings, { API_BASE_URL: double.url });
    const user = double.state.accounts.addUser({ email: 'dana@example.test', display_name: 'דנה' });
    session.token = double.state.accounts.issueSession(user).access_token;
    session.userId = user.id;
    core = new CoreProcess(dataDir);
    Object.assign(globalThis, {
      __MERVALO_SHELL__: { label: 'main' },
      webkit: {
        messageHandlers: {
          mervalo: {
            postMessage: async (message: Message) => {
              await gate.before(message);
              const reply = await core.invoke(message.cmd, message.args);
              await gate.after(message);
              return reply;
            },
          },
        },
      },
    });
  });

  afterAll(async () => {
    vi.restoreAllMocks();
    await core?.end();
    const g = globalThis as { __MERVALO_SHELL__?: unknown; webkit?: unknown };
    delete g.__MERVALO_SHELL__;
    delete g.webkit;
    await double?.close();
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  });

  afterEach(() => control.clearFaults());

  const newStore = (uploader: Pick<FrameUploader, 'start' | 'stop' | 'kick'> = { start: vi.fn(), stop: vi.fn(), kick: vi.fn() }) => {
    const meetings = { markMeetingProcessing: vi.fn(), showNewMeeting: vi.fn(), refreshMeeting: vi.fn() };
    const store = createPageRecordingStore({ uploader, ...meetings });
    return { store, meetings };
  };

  /** The service's meeting of this title once it is discarded; then the core holds nothing of its session. */
  async function expectDiscardedEverywhere(title: string): Promise<void> {
    const meeting = await waitFor(
      async () => (await control.table('meetings')).find((row) => row.title === title),
      (row) => row !== undefined && GONE_STATUSES.includes(String(row.status)),
      'the service to discard the meeting',
    );
    const sessionId = String(meeting!.client_meeting_id);
    expect(await core.invoke('upload_queue_snapshot', { sessionId })).toMatchObject({ ok: true, value: { session_state: 'missing' } });
    expect(await core.invoke('pending_meeting_registrations', {})).toEqual({ ok: true, value: [] });
    expect(await core.invoke('pending_discard_tombstones', {})).toEqual({ ok: true, value: [] });
  }

  /** Holds the message that `matches` at `where` until the store's discard has answered. */
  function holdUntilDiscarded(store: RecordingStore, where: 'before' | 'after', matches: (message: Message) => boolean) {
    let reached!: (discard: Promise<unknown>) => void;
    // Settles with the discard's own answer, once the discard is over.
    const held = new Promise<unknown>((resolve) => (reached = resolve));
    let discard: Promise<unknown> | null = null;
    const pass = async (message: Message, at: 'before' | 'after') => {
      if (at !== where || !matches(message) || discard) return;
      discard = store.getState().discardActiveRecording({ source: 'indicator' });
      reached(discard);
      await discard;
    };
    gate = { before: (message) => pass(message, 'before'), after: (message) => pass(message, 'after') };
    return held;
  }

  it.each<[Hold, 'before' | 'after', (message: Message) => boolean]>([
    ['the service creating the meeting', 'after', createsMeeting],
    ['the attach on its way to the core', 'before', (message) => message.cmd === 'attach_meeting'],
    ['nothing: the attach lands first', 'after', (message) => message.cmd === 'attach_meeting'],
  ])('ends with the meeting discarded when the discard meets %s', { timeout: 120_000 }, async (hold, where, matches) => {
    const { store, meetings } = newStore();
    const discarded = holdUntilDiscarded(store, where, matches);
    await store.getState().start({ source: 'manual', title: hold });
    expect(await discarded).toBe('ok');
    expect(store.getState()).toMatchObject({ lastToast: 'discarded', snapshot: null, errorCode: null });

    await expectDiscardedEverywhere(hold);
    expect(meetings.showNewMeeting).not.toHaveBeenCalled();
    store.getState().stopPolling();
  });

  // A session whose meeting the store could not create at the start is registered by the uploader.
  it.each([
    ['takes the discard at once', 0],
    ['refuses the first discard', 1],
  ])('ends with the meeting discarded when the uploader registers it and the service %s', { timeout: 120_000 }, async (title, refusals) => {
    const cache = { registered: vi.fn(), changed: vi.fn() };
    const uploader = createUploader(captureApi, cache);
    uploader.bindAccount(session.userId);
    const { store, meetings } = newStore(uploader);
    gate = { before: async () => {}, after: async () => {} };
    await bridge.startRecording({ title, source: 'manual' });
    if (refusals > 0) await control.addFault({ method: 'POST', path: '/v1/meetings/*', status: 503, times: refusals });
    const discarded = holdUntilDiscarded(store, 'after', createsMeeting);
    uploader.start();
    expect(await discarded).toBe('ok');

    await expectDiscardedEverywhere(title);
    const refused = (await control.requests()).filter((request) => request.fault !== undefined && request.path.endsWith('/discard'));
    expect(refused).toHaveLength(refusals);
    expect(cache.registered).not.toHaveBeenCalled();
    expect(meetings.showNewMeeting).not.toHaveBeenCalled();
    uploader.stop();
  });
});
