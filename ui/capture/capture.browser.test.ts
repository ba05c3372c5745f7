// The capture views in a real browser, right to left in both looks, against the service double with
// a stand-in core: a detected meeting is offered and recorded, the new meeting is registered with
// the service and attached to the session, and the widget's card fits its window at both sizes.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { openSignedIn, useDesktopPage } from '../base/testing/desktop-page';
import { SCREENSHOT_DIR } from '../base/testing/browser';
import { recordingSnapshot } from '../base/testing/recording-snapshot';

const EMAIL = 'alice@example.test';
const SESSION_ID = '6f1c2b1e-8a43-4c1e-9d7a-2b5f0e3c4d11';
const desktop = useDesktopPage(EMAIL);

beforeAll(async () => {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
});

async function inTheme(page: Page, theme: string) {
  await page.evaluate((stored) => window.localStorage.setItem('mervalo.themePreference', stored), theme);
  await page.reload();
}

const dispatch = (page: Page, event: string, payload: unknown) =>
  page.evaluate(({ event, payload }) => window.dispatchEvent(new CustomEvent('mervalo:shell-event', { detail: { event, payload } })), { event, payload });

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_DIR, `${name}.png`), omitBackground: true });

describe.each(['light', 'dark'])('recording in the %s look', (theme) => {
  it('offers a detected meeting, records it and registers it with the service', async () => {
    const { core, control } = desktop();
    let recording = false;
    const attached: unknown[] = [];
    core.answers.set('recording_snapshot', () =>
      recordingSnapshot(
        recording
          ? { session_id: SESSION_ID, title: 'Weekly sync', source: 'zoom', system_capture_unavailable: true, microphone_silent_seconds: 75, disk_warning: true }
          : { state: 'idle', session_id: null },
      ),
    );
    core.answers.set('start_recording', () => {
      recording = true;
      return SESSION_ID;
    });
    core.answers.set('attach_meeting', (args) => (attached.push(args.request), null));
    const page = await openSignedIn(desktop(), EMAIL);
    await inTheme(page, theme);
    await page.locator('[data-screen="home"]').waitFor({ state: 'attached' });

    const candidate = { platform: 'zoom', display_name: 'Zoom', source: 'zoom', suggested_title: 'Weekly sync', confidence: 0.7, supports_process_loopback: true, meeting_key: 'zoom' };
    await dispatch(page, 'mervalo://meeting-detected', { candidate, mode: 'ask', countdownSeconds: 0 });
    const prompt = page.getByRole('dialog', { name: 'זוהתה פגישה חדשה' });
    await prompt.waitFor();
    // The badge is drawn: a picture that loaded, not a broken one.
    const badge = prompt.locator('img.platform-logo');
    await expect(badge.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).resolves.toBe(true);
    await page.evaluate(() => document.fonts.ready);
    await shot(page, `detection-prompt-${theme}`);

    await prompt.getByRole('button', { name: 'התחל תיעוד' }).click();
    await page.locator('#recording-indicator').waitFor();
    await expect.poll(() => attached.length).toBe(1);
    const meetings = (await control.requests()).filter((r) => r.method === 'POST' && r.path === '/v1/meetings');
    expect(meetings).toHaveLength(1);
    expect(attached[0]).toMatchObject({ sessionId: SESSION_ID, meetingId: expect.stringMatching(/^[0-9a-f-]{36}$/) });
    await expect(page.locator('#recording-indicator').textContent()).resolves.toContain('Weekly sync');
    await shot(page, `recording-panel-${theme}`);
    await page.getByRole('button', { name: 'פעולות נוספות' }).click();
    await page.getByRole('menuitem').waitFor();
    await shot(page, `recording-panel-menu-${theme}`);
    await page.close();
  });

  it('fits the widget card in its window at both sizes', async () => {
    const { core } = desktop();
    core.answers.set('recording_snapshot', () => recordingSnapshot({ started_at: new Date(Date.now() - 754_000).toISOString(), system_capture_unavailable: true }));
    const page = await desktop().served.context.newPage();
    await page.addInitScript((stored) => {
      (window as unknown as { __MERVALO_SHELL__: { label: string } }).__MERVALO_SHELL__.label = 'widget';
      window.localStorage.setItem('mervalo.themePreference', stored);
    }, theme);
    await page.setViewportSize({ width: 338, height: 150 });
    core.answers.set('plugin:window|set_size', async (args) => {
      await page.setViewportSize(args.value);
      return null;
    });
    await page.goto(desktop().served.url + '/');
    await page.getByText('12:34').waitFor();
    await page.evaluate(() => document.fonts.ready);

    const fits = () =>
      page.evaluate(() => {
        const card = document.querySelector('.widget-card')!.getBoundingClientRect();
        return card.left >= 0 && card.top >= 0 && card.right <= window.innerWidth && card.bottom <= window.innerHeight && document.documentElement.scrollWidth <= window.innerWidth;
      });
    await expect(fits()).resolves.toBe(true);
    await expect(page.getByText('רק המיקרופון מוקלט. הקול מהמחשב לא נשמר.').isVisible()).resolves.toBe(true);
    await shot(page, `widget-normal-${theme}`);
    await page.getByRole('button', { name: 'פעולות נוספות' }).click();
    await page.getByRole('menuitem').waitFor();
    await shot(page, `widget-menu-${theme}`);
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'מעבר לחלון הקטן' }).click();
    await page.getByRole('button', { name: 'פתיחת מרוולו' }).waitFor();
    expect(page.viewportSize()).toEqual({ width: 196, height: 84 });
    await expect(fits()).resolves.toBe(true);
    await shot(page, `widget-minimized-${theme}`);
    await page.close();
  });
});
