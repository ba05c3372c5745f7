// The update paths in the built page, in headless Chromium, against the double of the service: the
// sidebar's self-update entry after the check that follows sign-in, the service's update notice
// with its dialog and the entry it leaves once dismissed, and a mandatory store update's dialog.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openSignedIn, useDesktopPage } from '../../base/testing/desktop-page';
import { SCREENSHOT_DIR } from '../../base/testing/browser';
import { uiStrings } from '../../base/strings/ui-strings';

const ALICE = 'alice@example.test';
const OPERATOR = 'operator@example.test';
const desktop = useDesktopPage(ALICE);
const texts = uiStrings.update;
const nav = uiStrings.nav;

beforeAll(async () => {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
});
beforeEach(async () => {
  await desktop().control.reset({ users: [{ email: ALICE, display_name: 'אליס' }, { email: OPERATOR, is_operator: true }] });
});

async function shoot(page: Page, name: string, themes: readonly ('light' | 'dark')[] = ['light', 'dark']): Promise<void> {
  for (const theme of themes) {
    await page.evaluate((shown) => document.documentElement.setAttribute('data-theme', shown), theme);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `update-${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
}

/** The operator publishes the update notice, as the operator area does. */
async function publishNotice(notice: Record<string, unknown>): Promise<void> {
  const { double, control } = desktop();
  const { access_token } = await control.session(OPERATOR);
  const reply = await fetch(`${double.url}/functions/v1/app-actions`, {
    method: 'POST',
    headers: { authorization: `Bearer ${access_token}`, apikey: double.anonKey, 'content-type': 'application/json' },
    body: JSON.stringify({ action: 'put_manual_update_policy', ...notice }),
  });
  expect(reply.status).toBe(200);
}

const sidebar = (page: Page) => page.getByRole('navigation', { name: nav.mainNavigation });

/** Signed in, in a window wide enough for the sidebar to show its labels. */
async function openWide(): Promise<Page> {
  const page = await openSignedIn(desktop(), ALICE);
  await page.setViewportSize({ width: 1280, height: 800 });
  return page;
}

describe('self-update', () => {
  it('offers the version that the check after sign-in found, once its automatic install failed', async () => {
    const core = desktop().core;
    let installs = 0;
    core.answers.set('is_msix_packaged', () => false);
    core.answers.set('plugin:updater|check', () => ({ version: '0.2.0', currentVersion: '0.1.52', date: null, body: null }));
    core.answers.set('plugin:updater|download_and_install', () => {
      installs += 1;
      if (installs === 1) throw new Error('update signature mismatch: the package does not match its signature');
      return new Promise(() => {});
    });
    const page = await openWide();
    const entry = sidebar(page).getByRole('button', { name: nav.installUpdate });
    await entry.waitFor();
    await expect.poll(() => entry.getAttribute('title')).toBe('גרסה 0.2.0 זמינה.');
    await shoot(page, 'sidebar-install');

    await entry.click();
    const installing = sidebar(page).getByRole('button', { name: nav.installingUpdate });
    await installing.waitFor();
    expect(await installing.isDisabled()).toBe(true);
    await shoot(page, 'sidebar-installing', ['light']);
    await page.close();
  });
});

describe('the service\'s update notice', () => {
  it('opens its dialog once, and leaves a download entry in the sidebar when dismissed', async () => {
    await publishNotice({
      active: true,
      target_version: '0.2.0',
      title_he: 'מרוולו 0.2 כבר כאן',
      body_he: 'סיכומים מהירים יותר.\nותיקונים קטנים.',
      download_url_fallback: 'https://mervalo.co.il/download',
    });
    const page = await openWide();
    const dialog = page.getByRole('dialog', { name: 'מרוולו 0.2 כבר כאן' });
    await dialog.waitFor();
    await dialog.getByText('0.2.0').waitFor();
    await shoot(page, 'available-dialog');

    await dialog.getByRole('button', { name: texts.stayOnOld }).click();
    await dialog.waitFor({ state: 'detached' });
    const entry = sidebar(page).getByRole('button', { name: nav.downloadUpdate });
    await entry.waitFor();
    await shoot(page, 'sidebar-download');

    await entry.click();
    // The first page the system browser opened was the website's sign-in.
    expect(await desktop().core.waitUntilOpened(2)).toBe('https://mervalo.co.il/download');
    await page.close();
  });
});

describe('a mandatory store update', () => {
  it('asks to install it, and after a failed install may be put off', async () => {
    desktop().core.answers.set('install_store_update', () => 'failed');
    const page = await openWide();
    await page.evaluate((status) => {
      window.dispatchEvent(new CustomEvent('mervalo:shell-event', { detail: { event: 'mervalo://store-update', payload: status } }));
    }, { phase: 'needs_user', available: true, mandatory: true, silentAllowed: false, reason: 'silent_not_allowed', progress: null, targetVersion: '1.4.0' });
    const dialog = page.getByRole('dialog', { name: texts.requiredTitle });
    await dialog.getByText('1.4', { exact: true }).waitFor();
    await shoot(page, 'mandatory-dialog');

    await dialog.getByRole('button', { name: texts.installNow }).click();
    await dialog.getByRole('button', { name: texts.requiredLater }).waitFor();
    await shoot(page, 'mandatory-dialog-failed');
    await dialog.getByRole('button', { name: texts.requiredLater }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.close();
  });
});
