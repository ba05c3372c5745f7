// How the uploader reads a failed call: which failures mean the service is out of reach, which mean
// the meeting or the stored copy is gone, and the account change that ends a tick unmarked.
import { ApiError } from '../base/api/api-error';

export function meetingGoneOnServer(error: unknown): boolean {
  return error instanceof ApiError && (error.status === 404 || error.code === 'not_found' || error.code === 'conflict');
}

export function confirmFoundBadObject(error: unknown): boolean {
  return error instanceof ApiError && (error.code === 'upload_incomplete' || error.code === 'checksum_mismatch');
}

export const isOffline = (error: unknown) => error instanceof ApiError && error.isOffline;

/** The service's code of a failure, or `fallback` for any other failure. */
export const codeOr = (error: unknown, fallback: string) => (error instanceof ApiError ? error.code : fallback);

/**
 * The account a tick works for is no longer the one signed in. What the tick read belongs to that
 * account and waits for it: nothing is marked, and the service is not called again for it.
 */
export class AccountChanged extends Error {
  constructor() {
    super('account_changed');
  }
}

/** Lets an account change end the tick before a failure is recorded against the item. */
export function passOnAccountChange(error: unknown): void {
  if (error instanceof AccountChanged) throw error;
}
