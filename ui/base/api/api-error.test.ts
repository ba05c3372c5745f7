import { describe, expect, it } from 'vitest';
import { ApiError, functionError, isLostAnswer, mapTableError, retryAfterSeconds } from './api-error';

function httpRefusal(status: number, body: unknown, headers: Record<string, string> = {}) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  return { message: 'Edge Function returned a non-2xx status code', context: new Response(text, { status, headers }) };
}

const fields = (error: ApiError) => ({
  code: error.code,
  status: error.status,
  retryable: error.retryable,
  detail: error.detail,
  retryAfter: error.retryAfter,
});

describe('functionError', () => {
  it.each([
    {
      why: 'a failure without a reply',
      error: new Error('Failed to send a request to the Edge Function'),
      expected: { code: 'internal_error', status: 500, retryable: true, detail: 'Failed to send a request to the Edge Function', retryAfter: undefined },
    },
    {
      why: 'a text error code with its message',
      error: httpRefusal(429, { error: 'rate_limited', message: 'slow down' }, { 'Retry-After': '12.2' }),
      expected: { code: 'rate_limited', status: 429, retryable: false, detail: 'slow down', retryAfter: 13 },
    },
    {
      why: 'the body\'s retry_after replaces the header',
      error: httpRefusal(503, { error: 'busy', retry_after: 2 }, { 'Retry-After': '30' }),
      expected: { code: 'busy', status: 503, retryable: true, detail: 'Edge Function returned a non-2xx status code', retryAfter: 2 },
    },
    {
      why: 'an error object sets code, detail and retryable',
      error: httpRefusal(500, { error: { code: 'not_allowed', message: 'no', retryable: false } }),
      expected: { code: 'not_allowed', status: 500, retryable: false, detail: 'no', retryAfter: undefined },
    },
    {
      why: 'no error but a message',
      error: httpRefusal(400, { message: 'bad body' }),
      expected: { code: 'internal_error', status: 400, retryable: false, detail: 'bad body', retryAfter: undefined },
    },
    {
      why: 'a negative wait counts as none',
      error: httpRefusal(429, { error: 'rate_limited', retry_after: -4 }, { 'Retry-After': '-1' }),
      expected: { code: 'rate_limited', status: 429, retryable: false, detail: 'Edge Function returned a non-2xx status code', retryAfter: undefined },
    },
    {
      why: 'a body that is not JSON is ignored',
      error: httpRefusal(502, '<html>bad gateway</html>'),
      expected: { code: 'internal_error', status: 502, retryable: true, detail: 'Edge Function returned a non-2xx status code', retryAfter: undefined },
    },
  ])('$why', async ({ error, expected }) => {
    expect(fields(await functionError(error))).toEqual(expected);
  });

  it('uses the caller\'s default code', async () => {
    expect((await functionError(new Error('x'), 'finalize_failed')).code).toBe('finalize_failed');
  });
});

describe('retryAfterSeconds', () => {
  it.each([
    [12.2, 13],
    ['7', 7],
    [0, 0],
    [' ', undefined],
    ['soon', undefined],
    [-1, undefined],
    [Number.POSITIVE_INFINITY, undefined],
    [null, undefined],
  ])('%s gives %s', (value, seconds) => {
    expect(retryAfterSeconds(value)).toBe(seconds);
  });
});

describe('mapTableError', () => {
  it.each([
    { why: 'a JWT refusal is transient', error: { code: 'PGRST301', message: 'JWT expired' }, code: 'offline', status: 0, retryable: true },
    { why: 'a failed fetch', error: { message: 'TypeError: Failed to fetch' }, code: 'offline', status: 0, retryable: true },
    { why: 'a rate limit', error: { code: '', message: 'Rate limit exceeded' }, code: 'offline', status: 0, retryable: true },
    { why: 'an overloaded back end', error: { code: '503', message: 'x' }, code: 'offline', status: 0, retryable: true },
    { why: 'a unique-key violation keeps its code', error: { code: '23505', message: 'duplicate key' }, code: '23505', status: 400, retryable: false },
    { why: 'no code takes the default', error: { message: 'permission denied' }, code: 'not_found', status: 400, retryable: false },
    { why: 'a missing row', error: null, code: 'not_found', status: 400, retryable: false },
  ])('$why', ({ error, code, status, retryable }) => {
    const mapped = mapTableError(error, 'not_found');
    expect({ code: mapped.code, status: mapped.status, retryable: mapped.retryable }).toEqual({ code, status, retryable });
  });

  it('reports a missing row with its code as detail and cuts long messages', () => {
    expect(mapTableError(null, 'conflict').message).toBe('conflict: conflict');
    expect(mapTableError({ message: 'x'.repeat(400) }).detail).toHaveLength(300);
  });
});

describe('ApiError', () => {
  it('forms its message from code and detail and knows when it is offline', () => {
    expect(new ApiError('conflict', 409, false).message).toBe('conflict');
    expect(new ApiError('conflict', 409, false, { detail: 'exists' }).message).toBe('conflict: exists');
    expect(new ApiError('internal_error', 0, true).isOffline).toBe(true);
    expect(new ApiError('conflict', 409, false).isOffline).toBe(false);
  });

  it.each([
    ['transport_failure', true],
    ['invalid_response', true],
    ['offline', false],
    ['internal_error', false],
  ])('an answer with code %s may be lost: %s', (code, lost) => {
    expect(isLostAnswer(new ApiError(code, 503, true))).toBe(lost);
  });
});
