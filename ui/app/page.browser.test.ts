import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type ServedPage, servePage } from '../base/testing/browser';
import { FIRST_SCREEN_ATTRIBUTE } from './first-screen';

let served: ServedPage;

beforeAll(async () => {
  served = await servePage();
});

afterAll(async () => {
  await served?.close();
});

async function openPage(options: { stored?: string; scheme?: 'light' | 'dark'; label?: string; path?: string; bundle?: boolean }): Promise<Page> {
  const page = await served.context.newPage();
  await page.emulateMedia({ colorScheme: options.scheme ?? 'light' });
  await page.addInitScript(
    ({ stored, label }) => {
      if (stored !== undefined) window.localStorage.setItem('mervalo.themePreference', stored);
      else window.localStorage.removeItem('mervalo.themePreference');
      if (label !== undefined) {
        const posted: unknown[] = [];
        Object.assign(window, {
          // As the shell injects it at document start.
          __MERVALO_SHELL__: Object.freeze({
            label,
            dispatch: (event: string, payload: unknown) =>
              window.dispatchEvent(new CustomEvent('mervalo:shell-event', { detail: { event, payload } })),
          }),
          __posted: posted,
          webkit: { messageHandlers: { mervalo: { postMessage: async (m: unknown) => (posted.push(m), { ok: true, value: null }) } } },
        });
      }
    },
    { stored: options.stored, label: options.label },
  );
  // Without the bundle only the start script runs: what it sets is what the first paint shows.
  if (options.bundle === false) await page.route('**/assets/*.js', (route) => route.abort());
  await page.goto(served.url + (options.path ?? '/'));
  return page;
}

const rootState = (page: Page) =>
  page.evaluate(() => ({
    theme: document.documentElement.getAttribute('data-theme'),
    scheme: document.documentElement.style.colorScheme,
    role: document.documentElement.getAttribute('data-window-role'),
    htmlBackground: getComputedStyle(document.documentElement).backgroundColor,
    bodyBackground: getComputedStyle(document.body).backgroundColor,
  }));

describe('the first paint', () => {
  it.each([
    [undefined, 'light', 'light'],
    [undefined, 'dark', 'light'],
    ['light', 'dark', 'light'],
    ['dark', 'light', 'dark'],
    ['dark', 'dark', 'dark'],
    ['system', 'light', 'light'],
    ['system', 'dark', 'dark'],
    ['blue', 'dark', 'light'],
  ] as const)('stored %s under a %s system paints %s', async (stored, scheme, theme) => {
    const page = await openPage({ stored, scheme, bundle: false });
    const state = await rootState(page);
    expect(state.theme).toBe(theme);
    expect(state.scheme).toBe(theme);
    expect(state.htmlBackground).toBe(theme === 'dark' ? 'rgb(17, 20, 22)' : 'rgb(238, 241, 240)');
    await page.close();
  });

  it('keeps the widget window transparent before the bundle runs', async () => {
    const page = await openPage({ stored: 'dark', label: 'widget', bundle: false });
    const state = await rootState(page);
    expect(state.role).toBe('widget');
    expect(state.htmlBackground).toBe('rgba(0, 0, 0, 0)');
    expect(state.bodyBackground).toBe('rgba(0, 0, 0, 0)');
    await page.close();
  });
});

describe('booting by window', () => {
  it('mounts the main view in a plain browser with no role and no command', async () => {
    const page = await served.context.newPage();
    // A script message handler alone does not make a desktop window: nothing may be posted to it.
    await page.addInitScript(() => {
      const posted: unknown[] = [];
      Object.assign(window, { __posted: posted, webkit: { messageHandlers: { mervalo: { postMessage: async (m: unknown) => posted.push(m) } } } });
    });
    await page.goto(served.url);
    // Nobody is signed in: the main frame shows its sign-in screen.
    await page.waitForURL('**/signin');
    await page.locator('.layout-frame').waitFor();
    const state = await rootState(page);
    expect(state.role).toBeNull();
    expect(await page.evaluate(() => [document.documentElement.dir, document.documentElement.lang])).toEqual(['rtl', 'he']);
    expect(await page.evaluate(() => (window as unknown as { __posted: unknown[] }).__posted)).toEqual([]);
    await page.close();
  });

  it('serves the page at a route path', async () => {
    const page = await openPage({ path: '/meetings/123' });
    await page.locator('.layout-frame').waitFor();
    await page.close();
  });

  it.each([
    ['main', null, '.layout-frame', true],
    ['widget', 'widget', '.widget-window', false],
    ['detection', 'detection', '.detection-window', false],
  ])('in the window %s', async (label, role, selector, marksFirstScreen) => {
    const page = await openPage({ label, stored: 'dark' });
    await page.waitForFunction(() => (window as unknown as { __posted: unknown[] }).__posted.length > 0);
    await page.locator(selector).first().waitFor({ state: 'attached' });
    // Only the main window's page tells the shell that its first screen is up.
    const marked = (name: string) => document.documentElement.hasAttribute(name);
    if (marksFirstScreen) await page.waitForFunction(marked, FIRST_SCREEN_ATTRIBUTE);
    else expect(await page.evaluate(marked, FIRST_SCREEN_ATTRIBUTE)).toBe(false);
    const state = await rootState(page);
    expect(state.role).toBe(role);
    expect(state.theme).toBe('dark');
    const commands = await page.evaluate(() => (window as unknown as { __posted: { cmd: string }[] }).__posted.map((m) => m.cmd));
    // At start the theme is read from the core's setting.
    expect(commands).toContain('get_setting');
    if (role === 'widget') expect(state.bodyBackground).toBe('rgba(0, 0, 0, 0)');
    await page.close();
  });

  it('hears core events through the shell object', async () => {
    const page = await openPage({ label: 'main', stored: 'light' });
    await page.waitForFunction(() => (window as unknown as { __posted: unknown[] }).__posted.length >= 3);
    await page.evaluate(() =>
      (window as unknown as { __MERVALO_SHELL__: { dispatch: (e: string, p: unknown) => void } }).__MERVALO_SHELL__.dispatch(
        'mervalo://theme-changed',
        { preference: 'dark', resolved: 'dark' },
      ),
    );
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
    await page.close();
  });
});
