import { expect } from 'vitest';
import { ApiError } from '../api/api-error';

/** The `ApiError` a call fails with; fails the test when it succeeds or fails otherwise. */
export async function apiFailureOf(call: Promise<unknown>): Promise<ApiError> {
  const error = await call.then(
    () => null,
    (thrown: unknown) => thrown,
  );
  expect(error).toBeInstanceOf(ApiError);
  return error as ApiError;
}
