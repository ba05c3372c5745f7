// The page's uploader against the real core (mervalo-cli) and the service double, with a fault
// proxy between them: stored copies that arrive damaged, sign answers that leave chunks out,
// confirms that confirm only part of a batch, and an account switch with work queued.
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { type RunningDouble, startServiceDouble } from '../../tools/service-double/src/server';
import { captureApi } from './capture-api';
import { bridge } from '../base/bridge/bridge';
import { buildSettings } from '../base/bridge/build-settings';
import type { FrameUploader } from './uploader-port';
import { attachPageTo, CoreProcess, coreCli, detachPage } from '../base/testing/core-process';
import { resetRelayFirst } from './upload-relay';
import { createUploader } from './uploader';

const signedIn = vi.hoisted(() => ({ userId: null as string | null, token: null as string | null }));
vi.mock('../base/api/auth-client', () => ({
  currentAccessToken: async () => signedIn.token,
  currentSession: async () => (signedIn.userId === null ? null : { user: { id: signedIn.userId }, access_token: signedIn.token }),
}));
vi.mock('../base/diagnostics/connectivity', () => ({ requestConnectivityCheck: () => {} }));
vi.mock('../reports/client-errors', () => ({ reportClientErrorOnce: () => {} }));

interface Faults {
  /** Storage PUT bodies to damage by one flipped byte. */
  corruptPuts: number;
  /** Sign answers from which to leave the first slot out. */
  signsMissingASlot: number;
  /** Confirms to pass on without their last chunk, answering only what the rest confirmed. */
  partialConfirms: number;
}

/** A request as it reached the proxy: whose token it carried and everything it named. */
interface SeenRequest {
  user: string | null;
  text: string;
}

const NO_FAULTS: Faults = { corruptPuts: 0, signsMissingASlot: 0, partialConfirms: 0 };

function bearerUser(request: IncomingMessage): string | null {
  const token = /^Bearer (.+)$/.exec(request.headers.authorization ?? '')?.[1];
  if (!token) return null;
  return JSON.parse(Buffer.from(token.split('.')[1] ?? '', 'base64url').toString('utf8')).sub ?? null;
}

/** Forwards to the double, injecting the faults that are still due. */
class FaultProxy {
  faults: Faults = { ...NO_FAULTS };
  readonly injected: Faults = { ...NO_FAULTS };
  readonly seen: SeenRequest[] = [];
  private readonly server: Server;

  constructor(private readonly target: string) {
    this.server = createServer((request, response) => void this.handle(request, response));
  }

  async listen(): Promise<string> {
    await new Promise<void>((listening) => this.server.listen(0, '127.0.0.1', listening));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  close(): Promise<void> {
    return new Promise((closed) => this.server.close(() => closed()));
  }

  private take(fault: keyof Faults): boolean {
    if (this.faults[fault] === 0) return false;
    this.faults[fault] -= 1;
    this.injected[fault] += 1;
    return true;
  }

  private async handle(request: IncomingMessage, response: ServerResponse): Promise<void> {
    const parts: Buffer[] = [];
    for await (const part of request) parts.push(part as Buffer);
    let body = Buffer.concat(parts);
    const path = request.url ?? '/';
    const isJson = (request.headers['content-type'] ?? '').includes('json');
    this.seen.push({ user: bearerUser(request), text: `${request.method} ${path} ${isJson ? body.toString('utf8') : ''}` });

    let answerEmpty = false;
    if (request.method === 'PUT' && path.startsWith('/storage/v1/upload/') && body.length > 0 && this.take('corruptPuts')) {
      body = Buffer.from(body);
      body[body.length - 1]! ^= 0xff;
    }
    if (path.endsWith('/chunks/confirm') && this.take('partialConfirms')) {
      const confirm = JSON.parse(body.toString('utf8')) as { chunks: unknown[] };
      answerEmpty = confirm.chunks.length === 1;
      body = Buffer.from(JSON.stringify({ chunks: confirm.chunks.slice(0, -1) }));
    }
    if (answerEmpty) {
      response.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify({ confirmed: [] }));
      return;
    }

    const headers = Object.fromEntries(Object.entries(request.headers).filter(([name]) => !['host', 'content-length', 'connection'].includes(name))) as Record<string, string>;
    const reply = await fetch(this.target + path, { method: request.method, headers, body: ['GET', 'HEAD'].includes(request.method ?? '') ? undefined : body });
    let text = Buffer.from(await reply.arrayBuffer());
    if (path.endsWith('/chunks/sign') && reply.status === 200 && this.take('signsMissingASlot')) {
      const signed = JSON.parse(text.toString('utf8')) as { chunks: unknown[] };
      text = Buffer.from(JSON.stringify({ chunks: signed.chunks.slice(1) }));
    }
    response.writeHead(reply.status, { 'content-type': reply.headers.get('content-type') ?? 'application/octet-stream' }).end(text);
  }
}

async function until(done: () => boolean, what: string, timeoutMs = 180_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!done()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe.skipIf(!coreCli)("the page's uploader over the real core, behind a fault proxy", () => {
  let double: RunningDouble;
  let proxy: FaultProxy;
  let dataDir: string;
  let core: CoreProcess;
  let uploader: FrameUploader;
  const accounts: Record<'alice' | 'bob', { id: string; token: string }> = {} as never;

  const signIn = (who: 'alice' | 'bob') => {
    signedIn.userId = accounts[who].id;
    signedIn.token = accounts[who].token;
    uploader.bindAccount(accounts[who].id);
  };

  /** A short recording; answers its session id and its number of chunks. */
  async function record(title: string): Promise<{ sessionId: string; chunks: number }> {
    const sessionId = await bridge.startRecording({ title, source: 'manual' });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const stopped = await bridge.stopRecording();
    return { sessionId, chunks: stopped.upload_handoff?.queue_total ?? 0 };
  }

  const meetingOf = (sessionId: string) => double.state.db.find('meetings', (meeting) => meeting.client_meeting_id === sessionId);
  const finalizedOnService = (sessionId: string) => {
    const meeting = meetingOf(sessionId);
    return meeting !== undefined && double.state.db.rows('processing_jobs').some((job) => job.meeting_id === meeting.id);
  };
  const uploadsOf = (sessionId: string) => double.state.db.rows('recording_uploads').filter((upload) => upload.meeting_id === meetingOf(sessionId)?.id);

  beforeAll(async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    double = await startServiceDouble({ clock: 'manual', seed: 'none' });
    proxy = new FaultProxy(double.url);
    const proxyUrl = await proxy.listen();
    // Signed storage addresses lead through the proxy too.
    double.state.publicUrl = proxyUrl;
    Object.assign(buildSettings, { API_BASE_URL: proxyUrl, SUPABASE_URL: proxyUrl, SUPABASE_ANON_KEY: double.anonKey });
    for (const who of ['alice', 'bob'] as const) {
      const user = double.state.accounts.addUser({ email: `${who}@example.test`, display_name: who });
      accounts[who] = { id: user.id, token: double.state.accounts.issueSession(user).access_token };
    }
  });

  afterAll(async () => {
    await proxy?.close();
    await double?.close();
  });

  beforeEach(() => {
    resetRelayFirst();
    proxy.faults = { ...NO_FAULTS };
    dataDir = mkdtempSync(join(tmpdir(), 'mervalo-uploader-core-'));
    core = new CoreProcess(dataDir);
    attachPageTo(core);
    uploader = createUploader(captureApi, { registered: () => {}, changed: () => {} });
  });

  afterEach(async () => {
    uploader.stop();
    await core.end();
    detachPage();
    rmSync(dataDir, { recursive: true, force: true });
  });

  it('verifies every chunk through damaged copies, left-out slots and partial confirms, and finalises every meeting', { timeout: 240_000 }, async () => {
    signIn('alice');
    const recordings = [await record('ראשונה'), await record('שנייה'), await record('שלישית')];
    const chunks = recordings.reduce((sum, { chunks: count }) => sum + count, 0);
    expect(chunks).toBeGreaterThanOrEqual(recordings.length);
    proxy.faults = { corruptPuts: 3, signsMissingASlot: 2, partialConfirms: 2 };

    uploader.start();
    await until(() => recordings.every(({ sessionId }) => finalizedOnService(sessionId)), 'every meeting to be finalised');

    expect(proxy.injected).toEqual({ corruptPuts: 3, signsMissingASlot: 2, partialConfirms: 2 });
    const uploads = recordings.flatMap(({ sessionId }) => uploadsOf(sessionId));
    expect(uploads).toHaveLength(chunks);
    expect(uploads.every((upload) => upload.status === 'verified')).toBe(true);
    for (const upload of uploads) expect(double.state.objects.get(String(upload.object_key))?.sha256).toBe(upload.sha256);
  });

  it('sends queued work only under the account that recorded it, and loses none of it across a switch', { timeout: 240_000 }, async () => {
    signIn('alice');
    const registered = await record('של אליס, רשומה');
    const meeting = await captureApi.createMeeting({ client_meeting_id: registered.sessionId, source: 'manual', recording_mode: 'manual', started_at: new Date().toISOString() });
    await bridge.attachMeeting(registered.sessionId, meeting.id);
    const unregistered = await record('של אליס, לא רשומה');

    signIn('bob');
    const bobs = await record('של בוב');
    uploader.start();
    await until(() => finalizedOnService(bobs.sessionId), "Bob's meeting to be finalised");
    expect(meetingOf(unregistered.sessionId)).toBeUndefined();

    signIn('alice');
    uploader.kick();
    await until(() => [registered, unregistered].every(({ sessionId }) => finalizedOnService(sessionId)), "Alice's meetings to be finalised");

    const alices = [registered, unregistered];
    for (const { sessionId, chunks } of alices) {
      expect(meetingOf(sessionId)?.user_id).toBe(accounts.alice.id);
      expect(uploadsOf(sessionId).filter((upload) => upload.status === 'verified')).toHaveLength(chunks);
    }
    expect(meetingOf(bobs.sessionId)?.user_id).toBe(accounts.bob.id);
    // Nothing of Alice's was named in any request Bob's token carried.
    const alicesNames = alices.flatMap(({ sessionId }) => [sessionId, String(meetingOf(sessionId)!.id), ...uploadsOf(sessionId).map((upload) => String(upload.id))]);
    const underBob = proxy.seen.filter((request) => request.user === accounts.bob.id);
    expect(underBob.length).toBeGreaterThan(0);
    expect(underBob.filter((request) => alicesNames.some((name) => request.text.includes(name)))).toEqual([]);
  });
});
