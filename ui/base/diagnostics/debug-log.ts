// The interface's diagnostic line, and the debug session that copies the page's activity (its
// requests, unhandled failures and environment) into the core's log file.
import { bridge } from '../bridge/bridge';
import { buildSettings } from '../bridge/build-settings';
import { bridgeErrorMessage } from '../bridge/errors';
import { isDesktop } from '../bridge/shell';

export const DEBUG_SWITCH_KEY = 'mervalo.debug_console';
/** The word that names the core's HTTP carrier in the session's header lines. */
const HTTP_TRANSPORT = 'core-libcurl';

interface DebugSession {
  active: boolean;
  pageFetch: typeof fetch | null;
  onRejection: ((event: PromiseRejectionEvent) => void) | null;
  onError: ((event: ErrorEvent) => void) | null;
}

const session: DebugSession = { active: false, pageFetch: null, onRejection: null, onError: null };
let appending = false;

/** A URL as it may be logged: without its query and fragment, which can carry codes and tokens. */
export function redactUrl(url: string): string {
  const cut = url.search(/[?#]/);
  return cut === -1 ? url : url.slice(0, cut);
}

function formatLine(message: string, data?: unknown): string {
  if (data === undefined) return message;
  return `${message} ${typeof data === 'string' ? data : JSON.stringify(data)}`;
}

/** Writes one line to the console and, while a debug session runs on the desktop, to the core's log. */
export function logDebug(message: string, data?: unknown): void {
  const line = formatLine(message, data);
  console.info(`[mervalo] ${line}`);
  if (!session.active || !isDesktop() || appending) return;
  appending = true;
  try {
    bridge.appendDebugLog(line).catch(() => {});
  } finally {
    appending = false;
  }
}

export function debugConsoleOffered(): boolean {
  return buildSettings.DEBUG_TOOLS_ENABLED === 'true';
}

function debugSwitchOn(): boolean {
  try {
    return window.localStorage.getItem(DEBUG_SWITCH_KEY) === 'true';
  } catch {
    return false;
  }
}

export function isDebugSessionActive(): boolean {
  return session.active;
}

export function isShellChannel(url: string): boolean {
  return url.includes('ipc.localhost') || url.startsWith('ipc://') || url.startsWith('/__mervalo_ipc');
}

function requestParts(input: RequestInfo | URL, init?: RequestInit): { method: string; url: string } {
  const request = typeof input === 'object' && 'method' in input ? input : null;
  const method = init?.method ?? request?.method ?? 'GET';
  const url = input instanceof URL ? input.href : request ? request.url : String(input);
  return { method, url };
}

function instrumentPage(): void {
  if (session.pageFetch != null) return;
  const pageFetch = window.fetch;
  session.pageFetch = pageFetch;
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const { method, url } = requestParts(input, init);
    if (isShellChannel(url)) return pageFetch(input, init);
    const shown = redactUrl(url);
    const started = performance.now();
    logDebug(`fetch → ${method} ${shown}`);
    try {
      const response = await pageFetch(input, init);
      logDebug(`fetch ← ${method} ${shown} status=${response.status} ${Math.round(performance.now() - started)}ms`);
      return response;
    } catch (error) {
      logDebug(`fetch ✕ ${method} ${shown} error=${bridgeErrorMessage(error)}`);
      throw error;
    }
  };
  session.onRejection = (event) => logDebug(`unhandledrejection ${bridgeErrorMessage(event.reason)}`);
  session.onError = (event) => logDebug(`window.error ${event.message}`);
  window.addEventListener('unhandledrejection', session.onRejection);
  window.addEventListener('error', session.onError);
}

export async function startDebugSession(email: string): Promise<void> {
  if (!debugConsoleOffered() || !isDesktop() || session.active) return;
  session.active = true;
  try {
    await bridge.appendDebugLog(`debug session bootstrap for ${email}`);
  } catch (error) {
    console.warn('failed_to_start_file_logging', error);
  }
  try {
    const path = await bridge.openDebugConsole();
    logDebug(`debug session for ${email}`);
    logDebug(`log_file=${path}`);
    logDebug(`origin=${window.location.origin}`);
    logDebug(`href=${redactUrl(window.location.href)}`);
    logDebug(`api=${buildSettings.API_BASE_URL}`);
    logDebug(`supabase=${buildSettings.SUPABASE_URL}`);
    logDebug(`app_env=${buildSettings.APP_ENV}`);
    logDebug(`userAgent=${navigator.userAgent}`);
    logDebug(`http_transport=${HTTP_TRANSPORT}`);
  } catch (error) {
    console.warn('failed_to_open_debug_console', error);
    logDebug(`debug_console_open_failed ${bridgeErrorMessage(error)}`);
  }
  instrumentPage();
}

export async function stopDebugSession(): Promise<void> {
  session.active = false;
  if (session.pageFetch != null) {
    window.fetch = session.pageFetch;
    session.pageFetch = null;
  }
  if (session.onRejection) window.removeEventListener('unhandledrejection', session.onRejection);
  if (session.onError) window.removeEventListener('error', session.onError);
  session.onRejection = null;
  session.onError = null;
  if (!isDesktop()) return;
  try {
    await bridge.closeDebugConsole();
  } catch (error) {
    console.warn('failed_to_close_debug_console', error);
  }
}

/** Called whenever a session with a user begins. */
export async function startDebugSessionIfEnabled(email: string): Promise<void> {
  if (debugConsoleOffered() && debugSwitchOn()) await startDebugSession(email);
}

/** The settings switch. */
export async function setDebugConsoleEnabled(email: string, on: boolean): Promise<void> {
  if (!debugConsoleOffered()) return;
  try {
    window.localStorage.setItem(DEBUG_SWITCH_KEY, on ? 'true' : 'false');
  } catch {
    // The switch then lasts for this page only.
  }
  if (on) await startDebugSession(email);
  else await stopDebugSession();
}
