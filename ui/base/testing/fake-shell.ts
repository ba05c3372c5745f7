// A stand-in for the desktop shell at its wire: tests answer posted {cmd, args} messages and
// dispatch core events the way the start script's dispatch function does.
import { SHELL_EVENT, type ShellEventDetail } from '../bridge/shell';

export interface PostedMessage {
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = (message: PostedMessage) => unknown;

export interface FakeShell {
  /** Every message posted so far, in order. */
  readonly posted: PostedMessage[];
  /** The commands posted so far, in order. */
  commands(): string[];
  /** Answers a command with a value (or by calling a function of the message). */
  answer(cmd: string, value: unknown): void;
  /** Makes a command fail in the core with a code and a hint. */
  fail(cmd: string, code: string, hint?: string | null): void;
  /** Makes the shell refuse a command with its own text. */
  refuse(cmd: string, message: string): void;
  /** Delivers a core event to the page. */
  dispatch(event: string, payload?: unknown): void;
  uninstall(): void;
}

interface Globals {
  __MERVALO_SHELL__?: { label: string };
  webkit?: unknown;
}

/** Installs the fake as the window's shell, labelled `label`. Unanswered commands answer null. */
export function installFakeShell(label = 'main'): FakeShell {
  const g = globalThis as unknown as Globals;
  const posted: PostedMessage[] = [];
  const replies = new Map<string, Answer>();

  g.__MERVALO_SHELL__ = { label };
  g.webkit = {
    messageHandlers: {
      mervalo: {
        postMessage: async (message: PostedMessage) => {
          posted.push(message);
          const reply = replies.get(message.cmd);
          if (reply == null) return { ok: true, value: null };
          return reply(message);
        },
      },
    },
  };

  return {
    posted,
    commands: () => posted.map((m) => m.cmd),
    answer: (cmd, value) =>
      replies.set(cmd, (message) => ({
        ok: true,
        value: typeof value === 'function' ? (value as Answer)(message) : value,
      })),
    fail: (cmd, code, hint = null) => replies.set(cmd, () => ({ ok: false, error: { code, hint } })),
    refuse: (cmd, message) => replies.set(cmd, () => ({ ok: false, message })),
    dispatch: (event, payload) =>
      window.dispatchEvent(new CustomEvent<ShellEventDetail>(SHELL_EVENT, { detail: { event, payload } })),
    uninstall: () => {
      delete g.__MERVALO_SHELL__;
      delete g.webkit;
    },
  };
}
