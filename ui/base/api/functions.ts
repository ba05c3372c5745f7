// Calls of the hosted back end's server functions. A refusal comes either as an HTTP error or as a
// 2xx reply whose data holds an `error`; both end as an `ApiError`.
import { ApiError, functionError } from './api-error';
import { loadBackendClient } from './lazy-backend-client';

type Method = 'POST' | 'GET' | 'PUT' | 'PATCH' | 'DELETE';

/** The data of any server function; the body is left out for GET. */
export async function invokeFunction<T = unknown>(name: string, body: Record<string, unknown> = {}, method: Method = 'POST'): Promise<T> {
  const { data, error } = await (await loadBackendClient()).functions.invoke(name, method === 'GET' ? { method } : { method, body });
  if (error) throw await functionError(error);
  return data as T;
}

type Detail = (refusal: Record<string, unknown>, data: Record<string, unknown>) => unknown;

/** Throws the refusal a 2xx reply carries in its data, if any. */
function throwCarriedRefusal(data: unknown, detailOf: Detail): void {
  if (typeof data !== 'object' || data === null) return;
  const reply = data as Record<string, unknown>;
  const refusal = reply.error;
  if (!refusal) return;
  if (typeof refusal === 'object') {
    const fields = refusal as Record<string, unknown>;
    const code = typeof fields.code === 'string' ? fields.code : 'internal_error';
    const detail = detailOf(fields, reply);
    throw new ApiError(code, 400, fields.retryable === true, { detail: typeof detail === 'string' ? detail : undefined });
  }
  throw new ApiError(String(refusal), 400, false, { detail: typeof reply.message === 'string' ? reply.message : undefined });
}

export async function callAppAction<T = unknown>(body: { action: string } & Record<string, unknown>): Promise<T> {
  const data = await invokeFunction<T>('app-actions', body);
  throwCarriedRefusal(data, (refusal, reply) => refusal.message ?? reply.message);
  return data;
}

export async function callMeetingProcess<T = unknown>(action: 'finalize' | 'retry', meetingId: string, extra: Record<string, unknown> = {}): Promise<T> {
  const data = await invokeFunction<T>('meeting-process', { action, meeting_id: meetingId, ...extra });
  throwCarriedRefusal(data, (refusal) => refusal.message);
  return data;
}
