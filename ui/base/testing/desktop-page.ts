// The built page in headless Chromium as the main window runs it, against the local double of the
// service: a stand-in core answers the page's commands (the sealed settings, the opener, the HTTP
// bridge, the playback source) and links arrive the way the deep-link plug-in delivers them.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { DoubleControl } from '../../../tools/service-double/src/control-client';
import { type RunningDouble, startServiceDouble } from '../../../tools/service-double/src/server';
import { type ServedPage, servePage } from './browser';

/** The key of the stored session for a back end on 127.0.0.1. */
export const SESSION_KEY = 'sb-127-auth-token';

type CommandArgs = Record<string, any>;

async function waitFor(done: () => boolean, failure: string): Promise<void> {
  const deadline = Date.now() + 15_000;
  while (!done()) {
    if (Date.now() > deadline) throw new Error(failure);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Thrown by a test's answer: the command fails in the core with this code. */
export class CoreFailure extends Error {
  constructor(readonly code: string) {
    super(code);
  }
}

/** A plug-in's refusal, as the shell answers one: a message and no code. */
class ShellRefusal extends Error {}

/** A 16 kHz mono 16-bit WAV of a 440 Hz tone, as the core assembles a recording for playback. */
export function toneWav(seconds: number): Buffer {
  const samples = 16_000 * seconds;
  const bytes = Buffer.alloc(44 + samples * 2);
  bytes.write('RIFF', 0);
  bytes.writeUInt32LE(36 + samples * 2, 4);
  bytes.write('WAVEfmt ', 8);
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(1, 22);
  bytes.writeUInt32LE(16_000, 24);
  bytes.writeUInt32LE(32_000, 28);
  bytes.writeUInt16LE(2, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write('data', 36);
  bytes.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) bytes.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / 16_000)), 44 + i * 2);
  return bytes;
}

/** The core as these tests play it: its sealed settings outlive a reload of the page. */
export class StandInCore {
  secureSettings = new Map<string, string>();
  opened: string[] = [];
  asked = new Set<string>();
  /** Answers a test gives for other commands; anything unanswered answers null. */
  answers = new Map<string, (args: CommandArgs) => unknown>();
  private commandsStarted = 0;
  private commandsInFlight = 0;
  /** The playback folder's files the shell's source serves, by path, each under its URL once asked. */
  private recordings = new Map<string, { wav: Buffer; url?: string }>();

  /** @param offer serves bytes at a URL the page may play, as the shell's loopback source does. */
  constructor(private readonly offer: (body: Buffer, contentType: string) => string) {}

  /** The core holds an assembled recording of the meeting: the player finds it and plays it from the source. */
  holdsRecording(seconds: number, path = '/data/playback/meeting.wav'): void {
    this.recordings.set(path, { wav: toneWav(seconds) });
    this.answers.set('assemble_meeting_playback', () => ({ path, duration_seconds: seconds }));
  }

  async answer(message: { cmd: string; args: CommandArgs }): Promise<unknown> {
    const { cmd, args } = message;
    this.asked.add(cmd);
    const given = this.answers.get(cmd);
    if (given) return given(args);
    switch (cmd) {
      case 'get_secure_auth_setting':
        return this.secureSettings.get(args.key) ?? null;
      case 'set_secure_auth_setting':
        this.secureSettings.set(args.key, args.value);
        return null;
      case 'delete_secure_auth_setting':
        this.secureSettings.delete(args.key);
        return null;
      case 'plugin:opener|open_url':
        this.opened.push(args.url);
        return null;
      case 'http_request': {
        const reply = await fetch(args.request.url, { method: args.request.method, headers: args.request.headers, body: args.request.body ?? undefined });
        return { status: reply.status, headers: Object.fromEntries(reply.headers), body: await reply.text() };
      }
      case 'app_version':
        return '0.1.52';
      case 'plugin:playback|serve': {
        const recording = this.recordings.get(args.path);
        if (!recording) throw new ShellRefusal(`No recording at ${args.path}`);
        recording.url ??= this.offer(recording.wav, 'audio/wav');
        return recording.url;
      }
      default:
        return null;
    }
  }

  /** The reply the shell posts back for the message. */
  async reply(message: { cmd: string; args: CommandArgs }): Promise<unknown> {
    this.commandsStarted += 1;
    this.commandsInFlight += 1;
    try {
      return { ok: true, value: await this.answer(message) };
    } catch (error) {
      if (error instanceof CoreFailure) return { ok: false, error: { code: error.code, hint: null } };
      if (error instanceof ShellRefusal) return { ok: false, message: error.message };
      throw error;
    } finally {
      this.commandsInFlight -= 1;
    }
  }

  /**
   * Resolves once the page has done all it meant to for now: none of its commands waits here and
   * its main thread is idle, twice running with no new command between. A test that checks that
   * something did not happen waits for this instead of for a while.
   */
  async settled(page: Page): Promise<void> {
    for (let quietRounds = 0; quietRounds < 2; ) {
      const started = this.commandsStarted;
      await waitFor(() => this.commandsInFlight === 0, 'a command of the page never got its answer');
      await page.evaluate(() => new Promise((idle) => requestIdleCallback(() => idle(null))));
      quietRounds = this.commandsInFlight === 0 && this.commandsStarted === started ? quietRounds + 1 : 0;
    }
  }

  async waitUntilOpened(count: number): Promise<string> {
    await waitFor(() => this.opened.length >= count, 'nothing was opened in the system browser');
    return this.opened[count - 1]!;
  }

  waitUntilAsked(cmd: string): Promise<void> {
    return waitFor(() => this.asked.has(cmd), `the page never asked for ${cmd}`);
  }
}

export interface DesktopPage {
  double: RunningDouble;
  control: DoubleControl;
  served: ServedPage;
  /** The core of the current test; `freshCore` replaces it. */
  core: StandInCore;
  freshCore(): StandInCore;
  close(): Promise<void>;
}

/** Starts the double, builds the page against it and wires every new page to the stand-in core. */
export async function startDesktopPage(): Promise<DesktopPage> {
  const double = await startServiceDouble({ clock: 'manual', seed: 'none' });
  const served = await servePage({ API_BASE_URL: double.url, SUPABASE_URL: double.url, SUPABASE_ANON_KEY: double.anonKey });
  const desktop: DesktopPage = {
    double,
    control: new DoubleControl(double.url),
    served,
    core: new StandInCore(served.offer),
    freshCore: () => (desktop.core = new StandInCore(served.offer)),
    close: async () => {
      await served.close();
      await double.close();
    },
  };
  await served.context.exposeBinding('__standInCore', (_source, message) => desktop.core.reply(message));
  await served.context.addInitScript(() => {
    const call = (window as unknown as { __standInCore: (m: unknown) => Promise<unknown> }).__standInCore;
    Object.assign(window, {
      __MERVALO_SHELL__: { label: 'main' },
      webkit: {
        messageHandlers: {
          mervalo: { postMessage: (message: unknown) => call(message) },
        },
      },
    });
  });
  return desktop;
}

/**
 * One double and one built page for a test file; before each test the core is fresh and the double
 * holds only `email`'s account, whom the website's sign-in signs in.
 */
export function useDesktopPage(email: string): () => DesktopPage {
  let desktop: DesktopPage | undefined;
  beforeAll(async () => {
    desktop = await startDesktopPage();
  });
  afterAll(async () => {
    await desktop?.close();
  });
  beforeEach(async () => {
    desktop!.freshCore();
    await desktop!.control.reset({ users: [{ email, display_name: 'אליס' }] });
    await desktop!.control.authorizeAs(email);
  });
  return () => desktop!;
}

export function deliverLink(page: Page, link: string): Promise<void> {
  return page.evaluate((url) => {
    window.dispatchEvent(new CustomEvent('mervalo:shell-event', { detail: { event: 'deep-link://new-url', payload: [url] } }));
  }, link);
}

export async function tokenLink(control: DoubleControl, email: string): Promise<string> {
  const session = await control.session(email);
  return `mervalo://open-app#access_token=${session.access_token}&refresh_token=${session.refresh_token}`;
}

export async function expectSignedIn(page: Page): Promise<void> {
  await page.waitForURL((url) => url.pathname === '/');
  await page.locator('[data-screen="home"]').waitFor({ state: 'attached' });
  await page.getByRole('navigation').waitFor();
}

/** Opens the page signed out, once it listens for links. */
export async function openSignedOut(desktop: DesktopPage): Promise<Page> {
  const page = await desktop.served.context.newPage();
  await page.goto(desktop.served.url + '/');
  await page.waitForURL('**/signin');
  // The page asks for the links it was opened with right after it began to listen for new ones.
  await desktop.core.waitUntilAsked('plugin:deep-link|get_current');
  return page;
}

/** Opens the page signed out and signs in through a token link that a website sign-in asked for. */
export async function openSignedIn(desktop: DesktopPage, email: string): Promise<Page> {
  const page = await openSignedOut(desktop);
  await page.getByRole('button', { name: 'כניסה עם אימייל' }).click();
  await desktop.core.waitUntilOpened(1);
  await deliverLink(page, await tokenLink(desktop.control, email));
  await expectSignedIn(page);
  return page;
}
