import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildSettings } from '../bridge/build-settings';
import { type FakeShell, installFakeShell } from '../testing/fake-shell';
import { apiFailureOf } from '../testing/api-failure';
import { isLocalApi, request } from './request';

const session = vi.hoisted(() => ({ token: 'access-token' as string | null }));
vi.mock('./auth-client', () => ({ currentAccessToken: async () => session.token }));
vi.mock('../diagnostics/connectivity', () => ({ requestConnectivityCheck: () => {} }));

const fetchMock = vi.fn<typeof fetch>();

beforeEach(() => {
  session.token = 'access-token';
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(console, 'info').mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const reply = (status: number, body: string) => fetchMock.mockResolvedValue(new Response(status === 204 ? null : body, { status }));


describe('request in the browser', () => {
  it.each([
    { why: 'empty 2xx', status: 200, body: '', value: undefined },
    { why: '204', status: 204, body: '', value: undefined },
    { why: 'JSON', status: 201, body: '{"id":"m1"}', value: { id: 'm1' } },
  ])('answers $why', async ({ status, body, value }) => {
    reply(status, body);
    await expect(request('/v1/meetings', { method: 'POST', body: {} })).resolves.toEqual(value);
  });

  const validation = JSON.stringify({ error: { code: 'validation_error', message: 'bad', request_id: 'r1', retryable: false, fields: { title: 'too long' } } });
  it.each([
    { why: 'a refusal with its code', status: 422, body: validation, code: 'validation_error', retryable: false, requestId: 'r1', fields: { title: 'too long' } },
    { why: 'an HTML gateway error', status: 502, body: '<html>bad gateway</html>', code: 'internal_error', retryable: true },
    { why: 'a 500 that says final', status: 500, body: '{"error":{"code":"boom","retryable":false}}', code: 'boom', retryable: false },
    { why: 'a 4xx without body', status: 404, body: '', code: 'internal_error', retryable: false },
    { why: 'a 429 without a flag', status: 429, body: '{"error":{"code":"rate_limited"}}', code: 'rate_limited', retryable: false },
    { why: 'a 2xx that is not JSON', status: 200, body: 'hello', code: 'invalid_response', retryable: true },
  ])('turns $why into ApiError', async ({ status, body, code, retryable, requestId, fields }) => {
    reply(status, body);
    const error = await apiFailureOf(request('/v1/x'));
    expect(error).toMatchObject({ code, status, retryable });
    if (requestId) expect(error.requestId).toBe(requestId);
    if (fields) expect(error.fields).toEqual(fields);
    expect(error.detail).toBe(body === '' ? undefined : body.slice(0, status < 300 ? 120 : 300));
  });

  it('sends JSON with the bearer token to the path under the base, skipping empty query values', async () => {
    reply(200, '{}');
    await request('/v1/account/word-fixes', { query: { a: 1, b: '', c: null, d: undefined, e: false } });
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(String(url)).toMatch(/\/v1\/account\/word-fixes\?a=1&e=false$/);
    expect(init?.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer access-token' });
    expect(init?.body).toBeUndefined();
  });

  it('without a session refuses before sending; an anonymous call still goes', async () => {
    session.token = null;
    expect(await apiFailureOf(request('/v1/me'))).toMatchObject({ code: 'unauthorized', status: 401, retryable: false });
    expect(fetchMock).not.toHaveBeenCalled();
    reply(204, '');
    await request('/v1/public/funnel-events', { method: 'POST', anonymous: true, body: { event: 'x' } });
    expect(fetchMock.mock.calls[0]![1]?.headers).toEqual({ 'Content-Type': 'application/json' });
  });

  it('passes an abort on unchanged', async () => {
    fetchMock.mockRejectedValue(new DOMException('aborted', 'AbortError'));
    await expect(request('/v1/x')).rejects.toMatchObject({ name: 'AbortError' });
  });

  it('a fetch that fails is offline', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    expect(await apiFailureOf(request('/v1/x'))).toMatchObject({ code: 'offline', status: 0, retryable: true });
  });
});

describe('request on the desktop', () => {
  let shell: FakeShell;
  const localBase = buildSettings.API_BASE_URL;
  beforeEach(() => {
    shell = installFakeShell('main');
    buildSettings.API_BASE_URL = 'https://api.mervalo.test';
  });
  afterEach(() => {
    shell.uninstall();
    buildSettings.API_BASE_URL = localBase;
  });

  it('hands the request to the core and reads its answer', async () => {
    shell.answer('http_request', { status: 200, headers: {}, body: '{"ok":true}' });
    await expect(request('/v1/meetings', { method: 'POST', body: { a: 1 } })).resolves.toEqual({ ok: true });
    const sent = shell.posted.find((message) => message.cmd === 'http_request')!.args.request as Record<string, unknown>;
    expect(sent).toMatchObject({ method: 'POST', body: '{"a":1}', headers: { Authorization: 'Bearer access-token' } });
    expect(String(sent.url)).toMatch(/\/v1\/meetings$/);
  });

  it.each([
    { text: 'transport_failure: http_request failed: connection reset', code: 'transport_failure', status: 503, line: 'api_transport_failure' },
    { text: 'TRANSPORT_FAILURE: timeout', code: 'transport_failure', status: 503, line: 'api_transport_failure' },
    { text: 'network_unreachable: http_request failed: could not resolve', code: 'offline', status: 0, line: 'api_offline' },
    { text: 'host not allowed: evil.example', code: 'offline', status: 0, line: 'api_unreachable' },
    { text: 'only https is allowed', code: 'offline', status: 0, line: 'api_unreachable' },
  ])('a core failure "$text" is $code', async ({ text, code, status, line }) => {
    const info = vi.mocked(console.info);
    shell.fail('http_request', text.split(':')[0]!, text.split(':').slice(1).join(':').trim());
    const error = await apiFailureOf(request('/v1/meetings?secret=1'));
    expect(error).toMatchObject({ code, status, retryable: true });
    const logged = info.mock.calls.map(([lineText]) => String(lineText)).find((lineText) => lineText.includes(line));
    expect(logged).toBeDefined();
    expect(logged).not.toContain('secret');
  });
});

describe('isLocalApi', () => {
  it.each([
    ['http://127.0.0.1:8787', true],
    ['http://LOCALHOST:3000/api', true],
    ['http://[::1]:8080', false],
    ['https://localhost.evil.example', false],
    ['https://api.example.com/127.0.0.1', false],
    ['https://api.mervalo.co.il', false],
    ['not a url', false],
  ])('%s is local: %s', (url, local) => {
    expect(isLocalApi(url)).toBe(local);
  });
});
