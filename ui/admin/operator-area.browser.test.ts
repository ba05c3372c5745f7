// The operator area in the built page, in headless Chromium, against the double of the service:
// what an operator sees and saves, and that nobody else's page asks for any of it.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { SCREENSHOT_DIR } from '../base/testing/browser';
import { openSignedIn, useDesktopPage } from '../base/testing/desktop-page';

const OPERATOR = 'operator@example.test';
const ALICE = 'alice@example.test';
const desktop = useDesktopPage(ALICE);

beforeAll(async () => {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
});

/** Switches the look as the theme does: the variables by the attribute, the native controls by the colour scheme. */
function showTheme(theme: string): void {
  document.documentElement.setAttribute('data-theme', theme);
  document.documentElement.style.colorScheme = theme;
}

/** Screenshots light and dark; for a whole page the window is made as tall as the page. */
async function shoot(page: Page, name: string, { wholePage = false } = {}): Promise<void> {
  // Controls ease into a new theme's colours; without motion the pictures show them settled.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const viewport = page.viewportSize()!;
  const height = wholePage ? await page.evaluate(() => document.querySelector('.app-main')?.scrollHeight ?? 0) : 0;
  if (height > viewport.height) await page.setViewportSize({ width: viewport.width, height });
  for (const theme of ['light', 'dark'] as const) {
    await page.evaluate(showTheme, theme);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `admin-${name}-${theme}.png`) });
  }
  await page.evaluate(showTheme, 'light');
  if (height > viewport.height) await page.setViewportSize(viewport);
}

/** An operator on Windows with a ready meeting, and three users: one on Windows, one on macOS with a ready meeting, one of no known system. */
async function seedOperatorWorld() {
  const control = desktop().control;
  await control.reset({
    users: [
      { email: OPERATOR, display_name: 'מפעילה', is_operator: true, host_os: 'windows', signup_source: 'desktop', onboarding_completed: true },
      { email: 'bob@example.test', display_name: 'בוב', host_os: 'windows', signup_source: 'website' },
      { email: 'carol.m@example.test', display_name: 'Carol', host_os: 'macos', signup_source: 'desktop' },
      { email: 'dan@example.test', display_name: null },
    ],
    meetings: [
      { user: OPERATOR, title: 'סקירה רבעונית' },
      { user: 'carol.m@example.test', title: 'שיחת מכירה' },
      { user: 'carol.m@example.test', title: 'תכנון', status: 'transcribing' },
    ],
  });
  await control.authorizeAs(OPERATOR);
}

/** Moves inside the page without loading it again, as a link would. */
async function goTo(page: Page, path: string): Promise<void> {
  await page.evaluate((to) => {
    window.history.pushState(null, '', to);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

const rowText = (page: Page, table: string, row: string | RegExp) =>
  page.getByRole('table', { name: table }).getByRole('row', { name: row }).innerText();

describe('the operator area', () => {
  it('shows the figures, finds users and opens a user\'s page', async () => {
    await seedOperatorWorld();
    const page = await openSignedIn(desktop(), OPERATOR);
    await page.getByRole('link', { name: 'ניהול' }).click();
    await page.waitForURL('**/admin');

    // Signing in on this computer counts the operator under "other"; Bob on Windows and Dan of no
    // known system have no ready meeting, Carol on macOS has one.
    await page.getByRole('table', { name: 'מערכת הפעלה' }).waitFor();
    for (const [system, users, without] of [
      ['Windows', 1, '1 (100%)'],
      ['macOS', 1, '0 (0%)'],
      ['אחרת', 1, '0 (0%)'],
      ['לא ידוע', 1, '1 (100%)'],
    ] as const) {
      const text = await rowText(page, 'מערכת הפעלה', system);
      expect(text, system).toContain(`בלי פגישה מוכנה: ${without}`);
      expect(text.trim().endsWith(String(users)), system).toBe(true);
    }
    expect(await rowText(page, 'מקור ההרשמה', /אתר/)).toContain('1');

    const userRows = page.locator('.operator-user-row');
    await page.getByText('מציג 4 משתמשים').waitFor();
    await shoot(page, 'page', { wholePage: true });
    const search = page.getByRole('searchbox', { name: 'חיפוש לפי שם או אימייל' });
    await search.fill('CAROL.M');
    await expect.poll(() => userRows.allInnerTexts()).toEqual([expect.stringContaining('Carol')]);
    await search.fill('');
    await page.getByRole('combobox', { name: 'מערכת הפעלה' }).selectOption('unknown');
    await expect.poll(() => userRows.count()).toBe(1);
    expect(await userRows.innerText()).toContain('ללא שם');
    await search.fill('nobody');
    await page.getByText('לא נמצאו משתמשים').waitFor();
    await page.getByRole('combobox', { name: 'מערכת הפעלה' }).selectOption('all');
    await search.fill('');

    await userRows.filter({ hasText: 'Carol' }).focus();
    await page.keyboard.press('Enter');
    await page.waitForURL(/\/admin\/users\//);
    await page.getByRole('heading', { name: 'Carol' }).waitFor();
    const figures = await page.getByRole('table', { name: 'נתוני המשתמש' }).innerText();
    expect(figures).toMatch(/פגישות מוכנות\s+1/);
    expect(figures).toMatch(/סך הפגישות\s+2/);
    await shoot(page, 'user');
    await page.getByRole('link', { name: 'חזרה למשתמשים' }).click();
    await page.waitForURL('**/admin');
    await page.close();
  });

  it('opens the dialog previews and the installer pages, and their buttons only close them', async () => {
    await seedOperatorWorld();
    const page = await openSignedIn(desktop(), OPERATOR);
    await goTo(page, '/admin');
    await page.getByRole('heading', { name: 'גלריית חלונות' }).waitFor();
    const control = desktop().control;
    await control.clearRequests();
    desktop().core.asked.clear();

    const installerButtons = page.locator('.operator-bench').filter({ hasText: 'תצוגת אשף ההתקנה' });
    for (const [button, name] of [['ברוכים הבאים', 'welcome'], ['תיקיית התקנה', 'directory'], ['סיום', 'finish'], ['כבר מותקן', 'already-installed'], ['הסרה', 'uninstalling']] as const) {
      await installerButtons.getByRole('button', { name: button, exact: true }).click();
      const installer = page.getByRole('dialog');
      await installer.waitFor();
      // The picture's size once it has loaded; one that does not load fails here.
      const loadedWidth = (picture: string) => installer.locator(`img[src*="${picture}"]`).evaluate((img: HTMLImageElement) => img.decode().then(() => img.naturalWidth));
      if (name === 'welcome' || name === 'finish') expect(await loadedWidth('installer-sidebar')).toBe(164);
      else expect(await loadedWidth('installer-header')).toBe(150);
      await shoot(page, `installer-${name}`);
      await page.keyboard.press('Escape');
      await installer.waitFor({ state: 'detached' });
    }
    // Focus returns to the button that opened the installer.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('הסרה');

    await page.getByRole('button', { name: 'זוהתה פגישה' }).click();
    const prompt = page.getByRole('dialog');
    await prompt.getByText('פגישת צוות שבועית').waitFor();
    await shoot(page, 'preview-detection');
    await prompt.getByRole('button', { name: 'התחל תיעוד' }).click();
    await prompt.waitFor({ state: 'detached' });

    // Each preview's first button that can be pressed (its main one, where it is ready) closes it and does nothing else.
    const dialogButtons = page.locator('.operator-bench').filter({ hasText: 'גלריית חלונות' }).getByRole('button');
    const shotOf: Record<string, string> = { 'עדכון ידני': 'manual-update', 'עדכון חובה מהחנות': 'store-update', 'מיזוג כפילויות': 'entity-merge', 'שחזור הקלטה': 'recovery' };
    for (const label of await dialogButtons.allInnerTexts()) {
      await dialogButtons.getByText(label, { exact: true }).click();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      if (shotOf[label]) await shoot(page, `preview-${shotOf[label]}`);
      await dialog.locator('.kit-modal-footer button:enabled').first().click();
      await dialog.waitFor({ state: 'detached' });
    }
    expect(await dialogButtons.count()).toBe(20);

    // Nothing was started, discarded, saved or sent on the previews' behalf.
    const sent = (await control.requests()).filter((request) => request.method !== 'GET' && !request.path.startsWith('/auth/'));
    expect(sent).toEqual([]);
    for (const command of ['start_recording', 'discard_recording', 'delete_all_local_audio', 'set_setting', 'plugin:opener|open_url']) expect(desktop().core.asked).not.toContain(command);
    await page.close();
  }, 180_000);

  it('saves the update notice to the service, and a blank title cannot be saved', async () => {
    await seedOperatorWorld();
    const page = await openSignedIn(desktop(), OPERATOR);
    await goTo(page, '/settings?section=about');
    const editor = page.locator('.operator-notice');
    await editor.getByRole('heading', { name: 'הודעת עדכון' }).waitFor();
    const save = editor.getByRole('button', { name: 'שמירת ההודעה' });
    await editor.getByLabel('קישור הורדה כללי').waitFor();

    await editor.getByRole('switch', { name: 'ההודעה פעילה' }).click();
    await editor.getByLabel('גרסת יעד').fill(' 0.2.0 ');
    await editor.getByLabel('תוכן ההודעה').fill('שורה ראשונה\nשורה שנייה');
    await editor.getByLabel('קישור הורדה ל-macOS').fill('https://example.test/mervalo.dmg');
    await editor.getByLabel('קישור הורדה כללי').fill('');
    await editor.getByLabel('כותרת', { exact: true }).fill('   ');
    expect(await save.isDisabled()).toBe(true);
    await editor.getByLabel('כותרת', { exact: true }).fill('יש גרסה חדשה');
    await shoot(page, 'update-notice', { wholePage: true });
    await save.click();
    await page.getByText('הודעת העדכון נשמרה').waitFor();

    expect(await desktop().control.manualUpdatePolicy()).toEqual({
      active: true,
      target_version: '0.2.0',
      title_he: 'יש גרסה חדשה',
      body_he: 'שורה ראשונה\nשורה שנייה',
      download_url_windows: null,
      download_url_macos: 'https://example.test/mervalo.dmg',
      download_url_msix: null,
      download_url_fallback: 'https://mervalo.co.il/download/',
    });
    await page.close();
  });
});

describe('anyone else', () => {
  it('gets the not-found view on the operator routes, and the page asks the service for nothing of the operator\'s', async () => {
    const page = await openSignedIn(desktop(), ALICE);
    await desktop().control.clearRequests();
    expect(await page.getByRole('link', { name: 'ניהול' }).count()).toBe(0);
    for (const path of ['/admin', `/admin/users/${(await desktop().control.table('profiles'))[0]!.id}`]) {
      await goTo(page, path);
      await page.getByRole('heading', { name: 'הדף לא נמצא' }).waitFor();
    }
    await goTo(page, '/settings?section=about');
    await page.getByRole('button', { name: 'אודות' }).waitFor();
    await desktop().core.settled(page);
    const asked = await desktop().control.requests();
    expect(asked.filter((request) => request.path.startsWith('/v1/operator'))).toEqual([]);
    expect(asked.filter((request) => JSON.stringify(request.body ?? '').includes('manual_update_policy'))).toEqual([]);
    await page.close();
  });
});
