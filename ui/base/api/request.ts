// `request`: one call of the processing service's REST interface, through the core's HTTP bridge on
// the desktop and the page's fetch in a browser. No cache, no retry, no time limit of its own.
import { bridge } from '../bridge/bridge';
import { buildSettings } from '../bridge/build-settings';
import { bridgeErrorMessage } from '../bridge/errors';
import { isDesktop } from '../bridge/shell';
import { requestConnectivityCheck } from '../diagnostics/connectivity';
import { isDebugSessionActive, logDebug, redactUrl } from '../diagnostics/debug-log';
import { currentAccessToken } from './auth-client';
import { ApiError, offlineError, transportFailure, unauthorized } from './api-error';

export type QueryValue = string | number | boolean | null | undefined;

export interface RequestOptions {
  method?: string;
  query?: Record<string, QueryValue>;
  body?: unknown;
  /** Send no bearer token. */
  anonymous?: boolean;
  /** Honoured in the browser only. */
  signal?: AbortSignal;
}

const LOCAL_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);
/** The IPv6 loopback is left out, so that a service double at [::1] is treated as the hosted service. */
const LOCAL_SERVICE_HOSTS = new Set(['127.0.0.1', 'localhost']);

function hostIn(hosts: Set<string>, url: string): boolean {
  try {
    return hosts.has(new URL(url).hostname.toLowerCase());
  } catch {
    return false;
  }
}

const isLocalHost = (url: string) => hostIn(LOCAL_HOSTS, url);

/** The service runs on this computer: its host is 127.0.0.1 or localhost, not merely named somewhere in the address. */
export function isLocalApi(apiBaseUrl: string = buildSettings.API_BASE_URL): boolean {
  return hostIn(LOCAL_SERVICE_HOSTS, apiBaseUrl);
}

export function requestUrl(path: string, query: Record<string, QueryValue> = {}): URL {
  const url = new URL(path, buildSettings.API_BASE_URL);
  for (const [name, value] of Object.entries(query)) {
    if (value !== null && value !== undefined && value !== '') url.searchParams.set(name, String(value));
  }
  return url;
}

const UNREACHABLE_SIGNS = /host not allowed|only https|invalid url|localhost/i;

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}

/** A request that got no answer: a lost answer on the desktop, otherwise an unreachable service. */
function deliveryFailure(error: unknown, method: string, url: string): ApiError {
  const text = bridgeErrorMessage(error);
  const logged = `${method} ${redactUrl(url)}`;
  requestConnectivityCheck();
  if (/transport_failure/i.test(text)) {
    logDebug(`api_transport_failure ${logged}`, { detail: text });
    return transportFailure(`${text} | ${logged}`);
  }
  const origin = globalThis.location?.origin ?? '';
  const unreachable = UNREACHABLE_SIGNS.test(text) || isLocalHost(url);
  logDebug(`${unreachable ? 'api_unreachable' : 'api_offline'} ${logged}`, { detail: text, origin });
  return offlineError(`${text} | origin=${origin} | ${logged}`);
}

interface Reply {
  status: number;
  text: string;
}

async function send(method: string, url: string, headers: Record<string, string>, body: string | undefined, signal?: AbortSignal): Promise<Reply> {
  if (isDesktop()) {
    logDebug('api_request', { method, url: redactUrl(url) });
    const answer = await bridge.httpRequest({ method, url, headers, body: body ?? null });
    logDebug('api_response', { method, path: new URL(url).pathname, status: answer.status });
    return { status: answer.status, text: answer.body };
  }
  const response = await fetch(url, { method, headers, body, signal });
  return { status: response.status, text: response.status === 204 ? '' : await response.text() };
}

function parseJson(text: string): { value: unknown; ok: boolean } {
  if (text === '') return { value: undefined, ok: true };
  try {
    return { value: JSON.parse(text), ok: true };
  } catch {
    return { value: undefined, ok: false };
  }
}

function refusalOf(value: unknown): Record<string, unknown> {
  const error = typeof value === 'object' && value !== null ? (value as { error?: unknown }).error : undefined;
  return typeof error === 'object' && error !== null ? (error as Record<string, unknown>) : {};
}

/** Calls the service; answers the reply's JSON (nothing for 204 or an empty body), throws `ApiError`. */
export async function request<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const method = options.method ?? 'GET';
  const url = requestUrl(path, options.query).href;
  const logged = `${method} ${redactUrl(url)}`;
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (!options.anonymous) {
    const token = await currentAccessToken();
    if (!token) throw unauthorized();
    headers.Authorization = `Bearer ${token}`;
  }
  const body = options.body === undefined ? undefined : JSON.stringify(options.body);

  let reply: Reply;
  try {
    reply = await send(method, url, headers, body, options.signal);
  } catch (error) {
    if (isAbort(error)) throw error;
    throw deliveryFailure(error, method, url);
  }

  if (reply.status === 204) return undefined as T;
  const parsed = parseJson(reply.text);
  if (reply.status < 200 || reply.status > 299) {
    const refusal = refusalOf(parsed.value);
    const code = typeof refusal.code === 'string' ? refusal.code : 'internal_error';
    logDebug(`api_error ${logged}`, { status: reply.status, code, body: reply.text.slice(0, 500) });
    throw new ApiError(code, reply.status, typeof refusal.retryable === 'boolean' ? refusal.retryable : reply.status >= 500, {
      requestId: typeof refusal.request_id === 'string' ? refusal.request_id : undefined,
      fields: typeof refusal.fields === 'object' && refusal.fields !== null ? (refusal.fields as Record<string, unknown>) : undefined,
      detail: reply.text === '' ? undefined : reply.text.slice(0, 300),
    });
  }
  if (!parsed.ok) {
    logDebug(`api_invalid_response ${logged}`, { status: reply.status, body: reply.text.slice(0, 120) });
    throw new ApiError('invalid_response', reply.status, true, { detail: reply.text.slice(0, 120) });
  }
  if (isDebugSessionActive()) logDebug(`api_ok ${method} ${new URL(url).pathname} status=${reply.status}`);
  return parsed.value as T;
}

/** A POST to the service with a JSON body. */
export const post = <T = void>(path: string, body?: unknown) => request<T>(path, { method: 'POST', body });

/** The path of a meeting's own resource on the processing service, with `rest` after it. */
export const meetingPath = (id: string, rest = '') => `/v1/meetings/${encodeURIComponent(id)}${rest}`;
