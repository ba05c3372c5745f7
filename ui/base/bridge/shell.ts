// The page's side of the desktop shell's wire. Everything that touches the web view goes through
// here: a call is posted as {cmd, args} to the `mervalo` script message handler and answered with
// {ok:true,value} | {ok:false,error:{code,hint}} | {ok:false,message}; events from the core arrive
// through the `dispatch` of the shell object injected at document start, as DOM events.
import * as z from 'zod/mini';

export type WindowLabel = 'main' | 'widget' | 'detection';

interface ScriptMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface ShellGlobals {
  __MERVALO_SHELL__?: { label?: unknown; dispatch?: (event: string, payload: unknown) => void } | undefined;
  webkit?: { messageHandlers?: { mervalo?: ScriptMessageHandler } };
}

/** The DOM event through which the shell object's `dispatch` hands core events to the page. */
export const SHELL_EVENT = 'mervalo:shell-event';

export interface ShellEventDetail {
  event: string;
  payload: unknown;
}

const CommandFailure = z.object({ code: z.string(), hint: z.nullable(z.string()) });
const Reply = z.union([
  z.object({ ok: z.literal(true), value: z.unknown() }),
  z.object({ ok: z.literal(false), error: CommandFailure }),
  z.object({ ok: z.literal(false), message: z.string() }),
]);

/** A command that the core ran and that failed: the core's error code and its hint. */
export class CommandError extends Error {
  readonly code: string;
  readonly hint: string | null;
  constructor(failure: { code: string; hint: string | null }) {
    super(failure.hint ? `${failure.code}: ${failure.hint}` : failure.code);
    this.name = 'CommandError';
    this.code = failure.code;
    this.hint = failure.hint;
  }
}

/** A call that the shell refused or could not carry (permission, unknown name, unreadable arguments). */
export class ShellError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ShellError';
  }
}

function globals(): ShellGlobals {
  return globalThis as unknown as ShellGlobals;
}

/** True when the page runs in one of the application's windows. Evaluated on every call. */
export function isDesktop(): boolean {
  return globals().__MERVALO_SHELL__ != null;
}

/** A desktop window on Windows; only the Windows title bar asks. */
export function isWindowsDesktop(): boolean {
  return isDesktop() && /windows/i.test(globalThis.navigator?.userAgent ?? '');
}

/** The label of the shell window that hosts the page. Throws outside the desktop. */
export function currentWindowLabel(): string {
  const shell = globals().__MERVALO_SHELL__;
  if (shell == null || typeof shell.label !== 'string') throw new TypeError('window label unavailable');
  return shell.label;
}

/** Posts one message to the shell and hands back its raw reply. */
export async function post(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown> {
  const handler = globals().webkit?.messageHandlers?.mervalo;
  if (handler == null) throw new TypeError('the desktop shell is not available');
  const reply = await handler.postMessage(message);
  return typeof reply === 'string' ? JSON.parse(reply) : reply;
}

function withoutUndefined(args: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined));
}

/** Calls a command of the core or of a shell plug-in ("plugin:<name>|<command>"). */
export async function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const reply = Reply.safeParse(await post({ cmd, args: withoutUndefined(args) }));
  if (!reply.success) throw new ShellError(`malformed reply to ${cmd}`);
  if (reply.data.ok) return reply.data.value;
  throw 'error' in reply.data ? new CommandError(reply.data.error) : new ShellError(reply.data.message);
}

export type Unlisten = () => void;

/** Listens for a named event from any sender; resolves to the function that stops listening. */
export async function listen(event: string, callback: (payload: unknown) => void): Promise<Unlisten> {
  if (!isDesktop()) throw new TypeError('the desktop shell is not available');
  const handler = (e: Event) => {
    const detail = (e as CustomEvent<ShellEventDetail>).detail;
    if (detail?.event === event) callback(detail.payload);
  };
  window.addEventListener(SHELL_EVENT, handler);
  return () => window.removeEventListener(SHELL_EVENT, handler);
}

/** Sends an event with its payload to every window, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload });
}

/** The current window as the page may drive it. */
export const currentWindow = {
  label: currentWindowLabel,
  setTheme: (theme: 'light' | 'dark') => invoke('plugin:window|set_theme', { label: currentWindowLabel(), value: theme }),
  minimize: () => invoke('plugin:window|minimize', { label: currentWindowLabel() }),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize', { label: currentWindowLabel() }),
  close: () => invoke('plugin:window|close', { label: currentWindowLabel() }),
  setSize: (width: number, height: number) => invoke('plugin:window|set_size', { label: currentWindowLabel(), value: { width, height } }),
  startDragging: () => invoke('plugin:window|start_dragging', { label: currentWindowLabel() }),
  isMaximized: async () => z.boolean().parse(await invoke('plugin:window|is_maximized', { label: currentWindowLabel() })),
  onResized: (callback: () => void) => listen('mervalo://window-resized', callback),
  /** The shell reports that this window became the active one. */
  onFocused: (callback: () => void) => listen('mervalo://window-focused', callback),
};

/** The attribute that marks an element as a handle that drags a window without a native title bar. */
export const DRAG_REGION_ATTRIBUTE = 'data-mervalo-drag-region';

/**
 * The address under which the shell's loopback playback source serves an assembled recording of the
 * playback folder, read in ranges: the web view's media pipeline opens no custom scheme.
 */
export async function playbackUrl(path: string): Promise<string> {
  return z.string().parse(await invoke('plugin:playback|serve', { path }));
}
