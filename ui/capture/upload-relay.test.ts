import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../base/api/api-error';
import { apiFailureOf } from '../base/testing/api-failure';
import { directOrRelay, isRelayFirst, preferRelayForAWhile, RELAY_FIRST_WINDOW_MS, RELAY_SINGLE_PUT_LIMIT, resetRelayFirst, uploadRelay } from './upload-relay';

const session = vi.hoisted(() => ({ token: 'access-token' as string | null }));
vi.mock('../base/api/auth-client', () => ({ currentAccessToken: async () => session.token }));

interface Sent {
  query: URLSearchParams;
  bytes: number;
  headers: Headers;
}

const fetchMock = vi.fn<typeof fetch>();
const sent: Sent[] = [];
const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

/** Answers the relay's requests in order; each answer sees the request it answers. */
function relayAnswers(...answers: ((request: Sent) => Response)[]) {
  fetchMock.mockImplementation(async (input, init) => {
    const url = new URL(String(input));
    const body = init?.body;
    const bytes = body instanceof Uint8Array ? body.byteLength : body instanceof Blob ? body.size : String(body ?? '').length;
    const request = { query: url.searchParams, bytes, headers: new Headers(init?.headers) };
    sent.push(request);
    const answer = answers.shift();
    if (!answer) throw new Error('unexpected relay request');
    return answer(request);
  });
}

beforeEach(() => {
  session.token = 'access-token';
  sent.length = 0;
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(console, 'info').mockImplementation(() => {});
  resetRelayFirst();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const ok = () => json(200, { ok: true });

describe('uploadRelay', () => {
  it.each([
    { why: 'a body of exactly 4 MiB goes in one put', size: RELAY_SINGLE_PUT_LIMIT, actions: ['put'] },
    { why: 'one byte more opens a session of chunks', size: RELAY_SINGLE_PUT_LIMIT + 1, actions: ['init', 'chunk', 'chunk'] },
    { why: 'one byte less goes in one put', size: RELAY_SINGLE_PUT_LIMIT - 1, actions: ['put'] },
  ])('$why', async ({ size, actions }) => {
    relayAnswers(
      ...actions.map((action) => (request: Sent) => {
        if (action === 'put') return ok();
        if (action === 'init') return json(200, { relay_session_id: 's1' });
        const offset = Number(request.query.get('offset'));
        const reached = offset + request.bytes;
        return json(200, reached >= size ? { done: true } : { done: false, bytes_uploaded: reached });
      }),
    );
    const progress: number[] = [];
    await uploadRelay('u1', new Uint8Array(size), 'audio/ogg', { onProgress: (share) => progress.push(share) });
    expect(sent.map((request) => request.query.get('action'))).toEqual(actions);
    expect(sent.reduce((total, request) => total + (request.query.get('action') === 'init' ? 0 : request.bytes), 0)).toBe(size);
    expect(progress.at(-1)).toBe(1);
    expect(sent[0]!.headers.get('Authorization')).toBe('Bearer access-token');
  });

  it.each([
    { why: 'a put', size: 10 },
    { why: 'an init', size: RELAY_SINGLE_PUT_LIMIT + 1 },
  ])('counts "already uploaded" to $why as success', async ({ size }) => {
    relayAnswers(() => json(409, { error: 'upload_not_pending', status: 'verified' }));
    await expect(uploadRelay('u1', new Uint8Array(size), 'audio/ogg')).resolves.toBeUndefined();
  });

  it('follows the offsets the relay expects, up to 20 times', async () => {
    const size = RELAY_SINGLE_PUT_LIMIT + 100;
    const resync = () => json(409, { error: 'offset_mismatch', expected_offset: 0 });
    relayAnswers(() => json(200, { relay_session_id: 's1', chunk_size: '4194304' }), ...Array.from({ length: 20 }, () => resync), () =>
      json(200, { done: false, bytes_uploaded: RELAY_SINGLE_PUT_LIMIT }),
    () => json(200, { done: true }));
    await uploadRelay('u1', new Uint8Array(size), 'audio/ogg', { attempts: 1 });
    expect(sent.at(-1)!.query.get('offset')).toBe(String(RELAY_SINGLE_PUT_LIMIT));
    expect(sent.at(-1)!.bytes).toBe(100);

    sent.length = 0;
    relayAnswers(() => json(200, { relay_session_id: 's1' }), ...Array.from({ length: 21 }, () => resync));
    const failure = await apiFailureOf(uploadRelay('u1', new Uint8Array(size), 'audio/ogg', { attempts: 1 }));
    expect(failure).toMatchObject({ code: 'upload_relay_failed', status: 409, retryable: false });
    expect(sent).toHaveLength(22);
  });

  const size = RELAY_SINGLE_PUT_LIMIT + 10;
  it.each([
    { why: 'bytes_uploaded that does not move forward', answer: () => json(200, { done: false, bytes_uploaded: 0 }) },
    { why: 'bytes_uploaded beyond the body', answer: () => json(200, { done: false, bytes_uploaded: size + 1 }) },
    { why: 'bytes_uploaded that is not a number', answer: () => json(200, { done: false, bytes_uploaded: 'lots' }) },
    { why: 'an expected offset beyond the body', answer: () => json(409, { expected_offset: size + 1 }) },
    { why: 'a negative expected offset', answer: () => json(409, { expected_offset: -5 }) },
    { why: 'a 409 without an offset', answer: () => json(409, { error: 'conflict' }) },
  ])('refuses $why', async ({ answer }) => {
    relayAnswers(() => json(200, { relay_session_id: 's1' }), answer);
    const failure = await apiFailureOf(uploadRelay('u1', new Uint8Array(size), 'audio/ogg', { attempts: 1 }));
    expect(failure.code).toBe('upload_relay_failed');
    expect(failure.detail).toMatch(/^relay chunk: HTTP/);
  });

  it('fails an init without a relay session', async () => {
    relayAnswers(() => json(200, {}));
    const failure = await apiFailureOf(uploadRelay('u1', new Uint8Array(RELAY_SINGLE_PUT_LIMIT + 1), 'audio/ogg'));
    expect(failure.detail).toBe('relay init: HTTP 200 relay_failed');
  });

  it('retries 503 after 1.5 s and 3 s, and with one attempt fails at once as retryable', async () => {
    vi.useFakeTimers();
    relayAnswers(() => json(503, { error: 'busy' }), () => json(503, { error: 'busy' }), ok);
    const upload = uploadRelay('u1', new Uint8Array(5), 'audio/ogg');
    await vi.advanceTimersByTimeAsync(1_499);
    expect(sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(3_000);
    await expect(upload).resolves.toBeUndefined();
    expect(sent).toHaveLength(3);

    relayAnswers(() => json(503, { error: 'busy' }));
    const failure = await apiFailureOf(uploadRelay('u1', new Uint8Array(5), 'audio/ogg', { attempts: 1 }));
    expect(failure).toMatchObject({ code: 'upload_relay_failed', status: 503, retryable: true, detail: 'relay put: HTTP 503 busy' });
  });

  it('answers a network failure as status 0 and sends nothing without a session', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    const offline = await apiFailureOf(uploadRelay('u1', new Uint8Array(5), 'audio/ogg', { attempts: 1 }));
    expect(offline).toMatchObject({ status: 0, retryable: true, detail: 'relay put: HTTP 0 Failed to fetch' });

    session.token = null;
    fetchMock.mockClear();
    const unsigned = await apiFailureOf(uploadRelay('u1', new Uint8Array(5), 'audio/ogg'));
    expect(unsigned).toMatchObject({ status: 401, retryable: false, detail: 'relay put: HTTP 401 no_session' });
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('directOrRelay', () => {
  const failing = (error: unknown) => async () => {
    throw error;
  };
  const direct404 = new ApiError('upload_failed', 404, false, { requestId: 'r1' });

  it('tries the relay first for 30 minutes after a rescue', async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const relay = vi.fn(async () => {});
    await expect(directOrRelay(failing(direct404), relay, { kind: 'chunk' })).resolves.toBe('relay');
    expect(isRelayFirst()).toBe(true);

    const direct = vi.fn(async () => {});
    await expect(directOrRelay(direct, relay, {})).resolves.toBe('relay');
    expect(direct).not.toHaveBeenCalled();

    vi.setSystemTime(1_000_000 + RELAY_FIRST_WINDOW_MS);
    await expect(directOrRelay(direct, relay, {})).resolves.toBe('direct');
  });

  it('ends relay-first mode when the relay fails and the direct way works', async () => {
    preferRelayForAWhile();
    await expect(directOrRelay(async () => {}, failing(new Error('relay down')), {})).resolves.toBe('direct');
    expect(isRelayFirst()).toBe(false);
  });

  it('reports the direct failure with both reasons when both ways fail', async () => {
    const relayError = new ApiError('upload_relay_failed', 503, true, { detail: 'relay put: HTTP 503 busy' });
    const failure = await apiFailureOf(directOrRelay(failing(direct404), failing(relayError), {}));
    expect(failure).toMatchObject({ code: 'upload_failed', status: 404, retryable: false, requestId: 'r1', detail: 'upload_failed 404 | relay put: HTTP 503 busy' });
    expect(isRelayFirst()).toBe(false);

    const plain = new Error('command failed');
    await expect(directOrRelay(failing(plain), failing(relayError), {})).rejects.toBe(plain);
  });
});
