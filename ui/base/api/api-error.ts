// `ApiError`, the one form of every server failure the pages see, and the helpers that turn the
// back end's client-library failures into it.

export interface ApiErrorInit {
  requestId?: string;
  fields?: Record<string, unknown>;
  detail?: string;
  retryAfter?: number;
}

export class ApiError extends Error {
  readonly code: string;
  readonly status: number;
  readonly retryable: boolean;
  readonly requestId?: string;
  readonly fields?: Record<string, unknown>;
  readonly detail?: string;
  readonly retryAfter?: number;

  constructor(code: string, status: number, retryable: boolean, init: ApiErrorInit = {}) {
    super(init.detail ? `${code}: ${init.detail}` : code);
    this.name = 'ApiError';
    this.code = code;
    this.status = status;
    this.retryable = retryable;
    this.requestId = init.requestId;
    this.fields = init.fields;
    this.detail = init.detail;
    this.retryAfter = init.retryAfter;
  }

  /** The server was not reached. */
  get isOffline(): boolean {
    return this.code === 'offline' || this.status === 0;
  }
}

export const offlineError = (detail: string) => new ApiError('offline', 0, true, { detail });
export const transportFailure = (detail: string) => new ApiError('transport_failure', 503, true, { detail });
export const unauthorized = () => new ApiError('unauthorized', 401, false);

/** The call may have taken effect although its answer was lost: check the server before repeating it. */
export function isLostAnswer(error: unknown): boolean {
  return error instanceof ApiError && (error.code === 'transport_failure' || error.code === 'invalid_response');
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

function textOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (isObject(error) && typeof error.message === 'string') return error.message;
  return String(error);
}

/** A wait the server asked for: a finite, non-negative number (or text holding one), in whole seconds. */
export function retryAfterSeconds(value: unknown): number | undefined {
  let seconds: number;
  if (typeof value === 'number') seconds = value;
  else if (typeof value === 'string' && value.trim() !== '') seconds = Number(value);
  else return undefined;
  return Number.isFinite(seconds) && seconds >= 0 ? Math.ceil(seconds) : undefined;
}

/** What a failed server-function call carries: its status and, for an HTTP refusal, the reply. */
interface FunctionFailure {
  message?: unknown;
  status?: unknown;
  context?: unknown;
}

function isReply(value: unknown): value is Response {
  return isObject(value) && typeof value.status === 'number' && isObject(value.headers) && typeof value.text === 'function';
}

/** Turns a failed server-function call into the `ApiError` it stands for. */
export async function functionError(error: unknown, defaultCode = 'internal_error'): Promise<ApiError> {
  const failure: FunctionFailure = isObject(error) ? error : {};
  let code = defaultCode;
  let status = typeof failure.status === 'number' ? failure.status : 500;
  let detail: string | undefined = textOf(error);
  let retryable = status >= 500;
  let retryAfter: number | undefined;
  const reply = failure.context;
  if (isReply(reply)) {
    if (reply.status !== 0) status = reply.status;
    retryable = status >= 500;
    retryAfter = retryAfterSeconds(reply.headers.get('Retry-After'));
    let body: unknown;
    try {
      body = JSON.parse(await reply.clone().text());
    } catch {
      body = undefined;
    }
    if (isObject(body)) {
      const fromBody = retryAfterSeconds(body.retry_after);
      if (fromBody !== undefined) retryAfter = fromBody;
      const refusal = body.error;
      if (typeof refusal === 'string') {
        code = refusal;
        detail = typeof body.message === 'string' ? body.message : detail;
      } else if (isObject(refusal)) {
        if (typeof refusal.code === 'string') code = refusal.code;
        if (typeof refusal.message === 'string') detail = refusal.message;
        if (typeof refusal.retryable === 'boolean') retryable = refusal.retryable;
      } else if (typeof body.message === 'string') {
        detail = body.message;
      }
    }
  }
  return new ApiError(code, status, retryable, { detail, retryAfter });
}

const NETWORK_LIKE = /fetch|network|timeout|429|503|502|504|overloaded|rate.?limit/i;

/**
 * Turns a failure of a table query into the `ApiError` it stands for. Without an error it reports a
 * missing row: the default code with that code as detail.
 */
export function mapTableError(error: unknown, defaultCode = 'internal_error'): ApiError {
  const failure = isObject(error) ? error : {};
  const message = typeof failure.message === 'string' && failure.message !== '' ? failure.message : defaultCode;
  const detail = message.slice(0, 300);
  const tableCode = typeof failure.code === 'string' ? failure.code : '';
  if (tableCode === 'PGRST301' || NETWORK_LIKE.test(`${tableCode} ${detail}`)) return offlineError(detail);
  return new ApiError(tableCode || defaultCode, 400, false, { detail });
}
