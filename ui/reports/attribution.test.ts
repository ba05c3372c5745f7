import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../base/testing/fake-shell';
import { ApiError } from '../base/api/api-error';
import { ATTRIBUTION_KEY, captureAttribution, claimAttribution } from './attribution';

const service = vi.hoisted(() => ({ claims: [] as string[], answer: async (): Promise<void> => {} }));
vi.mock('./reports-api', () => ({
  reportsApi: {
    claimAttribution: (aid: string) => {
      service.claims.push(aid);
      return service.answer();
    },
  },
}));

const AID = '0b7c9a52-3f1e-4d6a-9c1b-2a4e5f6d7c8b';

describe('attribution', () => {
  beforeEach(() => {
    installFakeShell();
    localStorage.clear();
    service.claims = [];
    service.answer = async () => {};
  });

  it.each([
    ['a UUID in capitals, with spaces around it', ` ${AID.toUpperCase()} `, AID],
    ['a text that is no UUID', 'spring-campaign', null],
    ['no aid at all', null, null],
  ])('keeps %s as the attribution id', (_why, aid, kept) => {
    captureAttribution(aid);
    expect(localStorage.getItem(ATTRIBUTION_KEY)).toBe(kept);
  });

  it.each([
    ['accepted', async () => {}, true, null],
    ['refused for good (409)', async () => Promise.reject(new ApiError('already_claimed', 409, false)), false, null],
    ['refused in the data of a 2xx reply (400)', async () => Promise.reject(new ApiError('invalid_aid', 400, false)), false, null],
    ['refused while the session is stale (401)', async () => Promise.reject(new ApiError('unauthorized', 401, false)), false, AID],
    ['rate limited (429)', async () => Promise.reject(new ApiError('rate_limited', 429, true)), false, AID],
    ['answered by a busy service (503)', async () => Promise.reject(new ApiError('internal_error', 503, true)), false, AID],
    ['not reached', async () => Promise.reject(new ApiError('offline', 0, true)), false, AID],
  ])('a claim %s answers and keeps what it should', async (_why, answer, claimed, keptAfter) => {
    captureAttribution(AID);
    service.answer = answer;
    expect(await claimAttribution()).toBe(claimed);
    expect(localStorage.getItem(ATTRIBUTION_KEY)).toBe(keptAfter);
  });

  it('sends one claim for two triggers at once, and none without a kept id', async () => {
    expect(await claimAttribution()).toBe(false);
    captureAttribution(AID);
    await Promise.all([claimAttribution(), claimAttribution()]);
    expect(service.claims).toEqual([AID]);
  });

  it('keeps an id captured while the claim of an older one ran', async () => {
    const newer = '11111111-2222-4333-8444-555555555555';
    captureAttribution(AID);
    service.answer = async () => captureAttribution(newer);
    expect(await claimAttribution()).toBe(true);
    expect(localStorage.getItem(ATTRIBUTION_KEY)).toBe(newer);
  });
});
