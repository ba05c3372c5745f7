// Sign-in in the built page, in headless Chromium, against the local double of the service. The
// page runs as in the main window: a stand-in core answers its commands (the secure settings, the
// opener, the HTTP bridge) and delivers deep links the way the deep-link plug-in does.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { DoubleControl } from '../../../tools/service-double/src/control-client';
import { type RunningDouble, startServiceDouble } from '../../../tools/service-double/src/server';
import { type ServedPage, servePage } from '../../shell/testing/browser';

const ALICE = 'alice@example.test';
const SESSION_KEY = 'sb-127-auth-token';

let double: RunningDouble;
let control: DoubleControl;
let served: ServedPage;

/** The core as this test plays it: its sealed settings outlive a reload of the page. */
class StandInCore {
  secureSettings = new Map<string, string>();
  opened: string[] = [];

  async answer(message: { cmd: string; args: Record<string, any> }): Promise<unknown> {
    const { cmd, args } = message;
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
        return '0.1.0';
      default:
        return null;
    }
  }
}

let core: StandInCore;

beforeAll(async () => {
  double = await startServiceDouble({ clock: 'manual', seed: 'none' });
  control = new DoubleControl(double.url);
  Object.assign(process.env, { API_BASE_URL: double.url, SUPABASE_URL: double.url, SUPABASE_ANON_KEY: double.anonKey });
  served = await servePage();
  await served.context.exposeBinding('__standInCore', (_source, message) => core.answer(message));
  await served.context.addInitScript(() => {
    const call = (window as unknown as { __standInCore: (m: unknown) => Promise<unknown> }).__standInCore;
    Object.assign(window, {
      __MERVALO_SHELL__: { label: 'main' },
      webkit: {
        messageHandlers: {
          mervalo: { postMessage: async (message: unknown) => ({ ok: true, value: await call(message) }) },
        },
      },
    });
  });
});

afterAll(async () => {
  await served?.close();
  await double?.close();
});

beforeEach(async () => {
  core = new StandInCore();
  await control.reset({ users: [{ email: ALICE, display_name: 'אליס' }] });
  await control.authorizeAs(ALICE);
});

async function openApp(): Promise<Page> {
  const page = await served.context.newPage();
  await page.goto(served.url + '/');
  await page.waitForURL('**/signin');
  return page;
}

function deliverLink(page: Page, link: string): Promise<void> {
  return page.evaluate((url) => {
    window.dispatchEvent(new CustomEvent('mervalo:shell-event', { detail: { event: 'deep-link://new-url', payload: [url] } }));
  }, link);
}

async function tokenLink(email: string): Promise<string> {
  const session = await control.session(email);
  return `mervalo://open-app#access_token=${session.access_token}&refresh_token=${session.refresh_token}`;
}

async function expectSignedIn(page: Page): Promise<void> {
  await page.waitForURL((url) => url.pathname === '/');
  await page.locator('[data-screen="home"]').waitFor({ state: 'attached' });
  await page.getByRole('navigation').waitFor();
}

async function waitUntilOpened(count: number): Promise<string> {
  const deadline = Date.now() + 15_000;
  while (core.opened.length < count) {
    if (Date.now() > deadline) throw new Error('nothing was opened in the system browser');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return core.opened[count - 1]!;
}

describe('signing in', () => {
  it('completes the Google road through the deep link, keeps the session only in the secure settings and restores it after a reload', async () => {
    const page = await openApp();
    await page.getByRole('button', { name: 'כניסה עם Google' }).click();
    const signInPage = await fetch(await waitUntilOpened(1), { redirect: 'manual' });
    const deepLink = signInPage.headers.get('location') ?? '';
    expect(deepLink).toMatch(/^mervalo:.*[?&]code=/);
    await deliverLink(page, deepLink);
    await expectSignedIn(page);

    expect(JSON.parse(core.secureSettings.get(SESSION_KEY) ?? '{}').user?.email).toBe(ALICE);
    const pageStorage = await page.evaluate(() => JSON.stringify({ ...window.localStorage, ...window.sessionStorage }));
    expect(pageStorage).not.toContain('access_token');

    await page.reload();
    await expectSignedIn(page);
    await page.close();
  });

  it('lands on the meetings route after the e-mail sign-in on the website', async () => {
    const page = await openApp();
    await page.getByRole('button', { name: 'כניסה עם אימייל' }).click();
    expect(await waitUntilOpened(1)).toMatch(/\/signup\/\?desktop=1$/);
    await deliverLink(page, await tokenLink(ALICE));
    await expectSignedIn(page);
    await page.close();
  });

  it('asks before a token link that no sign-in here asked for, showing its account', async () => {
    const page = await openApp();
    await deliverLink(page, await tokenLink(ALICE));
    const dialog = page.getByRole('dialog');
    await dialog.getByText(ALICE).waitFor();
    expect(page.url()).toMatch(/\/signin$/);
    await dialog.getByRole('button', { name: 'התחברות לחשבון הזה' }).click();
    await expectSignedIn(page);
    await page.close();
  });

  it('declining an unrequested link keeps the page signed out', async () => {
    const page = await openApp();
    await deliverLink(page, await tokenLink(ALICE));
    await page.getByRole('dialog').getByRole('button', { name: 'ביטול' }).click();
    await page.getByRole('button', { name: 'כניסה עם Google' }).waitFor();
    expect(core.secureSettings.has(SESSION_KEY)).toBe(false);
    await page.close();
  });
});
