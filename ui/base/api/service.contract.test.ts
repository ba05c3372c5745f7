// The client against the local double of the service: the real back-end client library for sign-in
// and tables, `request` (through the page's fetch) for the processing service.
import { createHash, randomUUID } from 'node:crypto';
import { createRequire } from 'node:module';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { DoubleControl } from '../../../tools/service-double/src/control-client';
import { type RunningDouble, startServiceDouble } from '../../../tools/service-double/src/server';
import { buildSettings } from '../bridge/build-settings';
import { backendClient, currentSession } from './backend-client';
import { apiFailureOf } from '../testing/api-failure';
import { api } from './api';
import { request } from './request';
import type { ChunkSignItem } from './records';

const ALICE = 'alice@example.test';
const BOB = 'bob@example.test';

let double: RunningDouble;
let control: DoubleControl;

beforeAll(async () => {
  // Node 20 has no WebSocket of its own, which the client library wants at creation; the double's
  // own socket package stands in, as it does in the double's tests.
  const fromDouble = createRequire(new URL('../../../tools/service-double/package.json', import.meta.url));
  globalThis.WebSocket ??= fromDouble('ws').WebSocket;
  double = await startServiceDouble({ clock: 'manual', seed: 'none', hostedAddress: true });
  control = new DoubleControl(double.url);
  Object.assign(buildSettings, { API_BASE_URL: double.url, SUPABASE_URL: double.url, SUPABASE_ANON_KEY: double.anonKey });
});

afterAll(async () => {
  await backendClient().auth.stopAutoRefresh();
  await double?.close();
});

/** Google sign-in as the application completes it: the sign-in page ends in a deep link with a code. */
async function signInWithPkce(email: string) {
  await control.authorizeAs(email);
  const { data, error } = await backendClient().auth.signInWithOAuth({
    provider: 'google',
    options: { redirectTo: 'https://mervalo.test/open-app/', skipBrowserRedirect: true, queryParams: { prompt: 'select_account' } },
  });
  if (error) throw error;
  const page = await fetch(data.url!, { redirect: 'manual' });
  const deepLink = new URL(page.headers.get('location') ?? '');
  expect(deepLink.protocol).toBe('mervalo:');
  const exchanged = await backendClient().auth.exchangeCodeForSession(deepLink.searchParams.get('code') ?? '');
  if (exchanged.error) throw exchanged.error;
  return exchanged.data.session;
}

const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');


const newMeeting = () =>
  api.createMeeting({
    client_meeting_id: randomUUID(),
    title: 'פגישה מוקלטת',
    source: 'manual',
    recording_mode: 'manual',
    started_at: new Date().toISOString(),
  });

beforeEach(async () => {
  await control.reset({
    users: [
      { email: ALICE, display_name: 'אליס' },
      { email: BOB, display_name: 'בוב' },
    ],
    meetings: [
      { user: ALICE, title: 'הפגישה של אליס' },
      { user: BOB, title: 'הפגישה של בוב' },
    ],
  });
  await signInWithPkce(ALICE);
});

describe('sign-in and session', () => {
  it('signs in with PKCE and refreshes the session', async () => {
    const signedIn = await currentSession();
    expect(signedIn?.user.email).toBe(ALICE);
    const refreshed = await backendClient().auth.refreshSession();
    expect(refreshed.error).toBeNull();
    expect(refreshed.data.session?.refresh_token).not.toBe(signedIn?.refresh_token);
    expect((await api.me()).profile).toMatchObject({ email: ALICE, display_name: 'אליס' });
  });
});

describe('tables', () => {
  it("shows only the user's own meetings; another user's is not found", async () => {
    const page = await api.listMeetings({});
    expect(page.items.map((meeting) => meeting.title)).toEqual(['הפגישה של אליס']);
    expect(page.total).toBe(1);
    const bobs = (await control.table('meetings')).find((row) => row.title === 'הפגישה של בוב')!;
    expect(await apiFailureOf(api.getMeeting(String(bobs.id)))).toMatchObject({ code: 'not_found', status: 400 });
  });

  it('answers a page past the end of the list as an empty page with the true count', async () => {
    const page = await api.listMeetings({ limit: 10, offset: 20 });
    expect(page).toEqual({ items: [], total: 1, limit: 10, offset: 20 });
  });

  it('answers a duplicate entity as conflict', async () => {
    await api.createEntity({ type: 'company', name: 'חברת דוגמה' });
    expect(await apiFailureOf(api.createEntity({ type: 'company', name: ' חברת דוגמה ' }))).toMatchObject({
      code: 'conflict',
      status: 409,
      retryable: false,
    });
  });

  it('creates one meeting per client meeting id', async () => {
    const record = { client_meeting_id: randomUUID(), source: 'zoom', recording_mode: 'detected', started_at: new Date().toISOString() } as const;
    const first = await api.createMeeting(record);
    expect(await api.createMeeting(record)).toMatchObject({ id: first.id, status: 'recording', language: 'he' });
  });
});

describe('the processing service', () => {
  it('takes a signed chunk upload and confirms it with its SHA-256', async () => {
    const meeting = await newMeeting();
    const bytes = Buffer.concat([Buffer.from('OggS'), Buffer.alloc(2048, 7)]);
    const item: ChunkSignItem = {
      channel: 'microphone',
      sequence: 0,
      start_ms: 0,
      duration_ms: 8000,
      sample_rate: 16000,
      codec: 'opus',
      sha256: sha256(bytes),
      size_bytes: bytes.length,
    };
    const [slot] = (await api.signChunks(meeting.id, [item])).chunks;
    const put = await fetch(slot!.upload_url, { method: slot!.method, headers: slot!.headers, body: bytes });
    expect(put.status).toBe(200);
    const confirmed = await api.confirmChunks(meeting.id, [{ upload_id: slot!.upload_id, sha256: item.sha256 }]);
    expect(confirmed.confirmed).toEqual([{ upload_id: slot!.upload_id, status: 'verified' }]);
    expect((await api.meetingStatus(meeting.id)).uploads_verified).toBe(1);
  });

  it('finalizes once under one idempotency key', async () => {
    const meeting = await newMeeting();
    const body = { idempotency_key: `finalize:${randomUUID()}`, ended_at: new Date().toISOString(), duration_seconds: 60, expected_chunks: [] };
    const first = await api.finalizeMeeting(meeting.id, body);
    const again = await api.finalizeMeeting(meeting.id, body);
    expect(first.already_finalized).toBe(false);
    expect(again).toMatchObject({ already_finalized: true, job_id: first.job_id });
  });

  it('reports an injected 503 as retryable', async () => {
    await control.addFault({ method: 'GET', path: '/v1/account/word-fixes', status: 503 });
    expect(await apiFailureOf(request('/v1/account/word-fixes'))).toMatchObject({ status: 503, retryable: true });
    await control.clearFaults();
    await expect(request('/v1/account/word-fixes')).resolves.toEqual({ fixes: [] });
  });
});

describe('the hosted road', () => {
  beforeEach(() => {
    Object.assign(buildSettings, { API_BASE_URL: double.hostedUrl });
    return () => Object.assign(buildSettings, { API_BASE_URL: double.url });
  });

  const finalizeBody = (durationSeconds: number) => ({
    idempotency_key: `finalize:${randomUUID()}`,
    ended_at: new Date().toISOString(),
    duration_seconds: durationSeconds,
    expected_chunks: [],
  });

  it('finalizes and retries through the meeting-process function', async () => {
    const meeting = await newMeeting();
    await control.clearRequests();
    expect(await api.finalizeMeeting(meeting.id, finalizeBody(60))).toMatchObject({ meeting_id: meeting.id, already_finalized: false });
    await api.retryMeeting(meeting.id);
    const paths = (await control.requests()).map((logged) => logged.path);
    expect(paths.filter((path) => path.includes('meeting-process'))).toHaveLength(2);
    expect(paths.some((path) => path.endsWith('/finalize') || path.endsWith('/retry'))).toBe(false);
  });

  it.each([
    { why: 'an HTTP error', inData: false },
    { why: 'a success whose data carries the error', inData: true },
  ])('reads a refusal that comes as $why', async ({ inData }) => {
    await control.configure({ function_refusals_in_data: inData });
    const meeting = await newMeeting();
    const refusal = await apiFailureOf(api.finalizeMeeting(meeting.id, finalizeBody(6 * 3600)));
    expect(refusal).toMatchObject({ code: 'meeting_too_long', status: 400, retryable: false });
  });
});
