// The processing service's client against the local double of the service; each feature's own
// calls are tested beside it the same way.
import { describe, expect, it } from 'vitest';
import { apiFailureOf } from '../testing/api-failure';
import { useSignedInDouble } from '../testing/signed-in-double';
import { request } from './request';

const service = useSignedInDouble();

describe('the processing service', () => {
  it('reports an injected 503 as retryable', async () => {
    await service.control.addFault({ method: 'GET', path: '/v1/account/word-fixes', status: 503 });
    expect(await apiFailureOf(request('/v1/account/word-fixes'))).toMatchObject({ status: 503, retryable: true });
    await service.control.clearFaults();
    await expect(request('/v1/account/word-fixes')).resolves.toEqual({ fixes: [] });
  });
});
