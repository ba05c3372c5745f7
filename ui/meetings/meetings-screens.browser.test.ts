// The meetings screens in the built page, in headless Chromium, against the double of the service:
// the home list, a meeting followed through processing, a meeting's summary, and the list read back
// from the core's copy when the service cannot be reached.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { shootBothThemes } from '../base/testing/browser';
import { openSignedIn, useDesktopPage } from '../base/testing/desktop-page';

const ALICE = 'alice@example.test';
const desktop = useDesktopPage(ALICE);

const shoot = (page: Page, name: string) => shootBothThemes(page, `meetings-${name}`);

const rowTitles = (page: Page) => page.locator('tbody tr .meeting-cell-title').allInnerTexts();

async function seedMeetings() {
  return desktop().control.seed({
    entities: [{ user: ALICE, type: 'company', name: 'אקמה' }],
    meetings: [
      { user: ALICE, title: 'סקירה רבעונית', entity: 'אקמה', duration_seconds: 1800 },
      { user: ALICE, title: 'שיחת מכירה', source: 'zoom', recording_mode: 'detected', duration_seconds: 600 },
      { user: ALICE, title: 'תכנון ספרינט', status: 'transcribing', duration_seconds: 2400 },
    ],
  });
}

describe('the home list', () => {
  it('shows the seeded meetings, narrows them by search and filters, and renames one in place', async () => {
    await seedMeetings();
    const page = await openSignedIn(desktop(), ALICE);
    await page.getByText('3 פגישות').waitFor();
    expect((await rowTitles(page)).slice(0, 3)).toEqual(['סקירה רבעונית', 'שיחת מכירה', 'תכנון ספרינט']);
    await page.getByRole('row', { name: /פגישה לדוגמה/ }).waitFor();
    await shoot(page, 'home');

    await page.getByRole('searchbox', { name: 'חיפוש' }).fill('מכירה');
    await expect.poll(() => rowTitles(page)).toEqual(['שיחת מכירה']);
    await page.getByRole('searchbox', { name: 'חיפוש' }).fill('');
    await page.getByRole('combobox', { name: 'אדם או חברה' }).selectOption({ label: 'אקמה' });
    await expect.poll(() => rowTitles(page)).toEqual(['סקירה רבעונית']);
    await page.getByRole('combobox', { name: 'אדם או חברה' }).selectOption({ index: 0 });
    await page.getByRole('combobox', { name: 'מקור' }).selectOption('zoom');
    await expect.poll(() => rowTitles(page)).toEqual(['שיחת מכירה']);
    await page.getByRole('combobox', { name: 'מקור' }).selectOption('');
    await expect.poll(async () => (await rowTitles(page)).length).toBe(4);

    const row = page.getByRole('row', { name: /שיחת מכירה/ });
    await row.hover();
    await row.getByRole('button', { name: 'עריכת שם הפגישה' }).click();
    const input = row.getByRole('textbox', { name: 'עריכת שם הפגישה' });
    await input.fill('שיחת מכירה עם לקוח חדש');
    await input.press('Enter');
    await row.getByText('שיחת מכירה עם לקוח חדש').waitFor();
    const storedTitles = async () => (await desktop().control.table('meetings')).map((meeting) => meeting.title);
    await expect.poll(storedTitles).toContain('שיחת מכירה עם לקוח חדש');
    await page.close();
  });

  it('falls back to the core\'s copy of the list when the service cannot be reached', async () => {
    await seedMeetings();
    const core = desktop().core;
    let copy: unknown[] = [];
    core.answers.set('cache_meetings', (args) => {
      copy = args.meetings;
      return null;
    });
    core.answers.set('cached_meetings', () => copy);
    const page = await openSignedIn(desktop(), ALICE);
    await page.getByText('3 פגישות').waitFor();
    expect(copy).toHaveLength(3);

    await page.route(/\/rest\/v1\/meetings/, (route) => route.abort('internetdisconnected'));
    await page.reload();
    await page.getByText('3 פגישות').waitFor();
    expect((await rowTitles(page)).slice(0, 3)).toEqual(['סקירה רבעונית', 'שיחת מכירה', 'תכנון ספרינט']);
    // The copy keeps no source or entity: every row reads as a manual recording without one.
    expect(await page.getByRole('row', { name: /סקירה רבעונית/ }).innerText()).toContain('ללא שיוך');
    expect(await page.getByRole('cell', { name: 'Zoom' }).count()).toBe(0);

    await page.getByRole('searchbox', { name: 'חיפוש' }).fill('מכירה');
    await page.getByText('לא הצלחנו').first().waitFor({ timeout: 30_000 });
    await page.close();
  });
});

describe('a meeting in processing', () => {
  it('moves to ready on the double\'s clock and the screen follows it to the summary', async () => {
    await seedMeetings();
    const page = await openSignedIn(desktop(), ALICE);
    await page.getByRole('row', { name: /תכנון ספרינט/ }).getByRole('cell').nth(2).click();
    await page.getByRole('dialog', { name: 'הפגישה עדיין בעיבוד' }).getByRole('button', { name: 'מעקב אחרי העיבוד' }).click();
    await page.waitForURL(/\/processing\//);
    const transcribing = page.getByRole('listitem').filter({ hasText: 'תמלול' });
    await expect.poll(() => transcribing.getAttribute('data-state')).toBe('active');
    await shoot(page, 'processing');

    await desktop().control.advanceClock(4 * 2_000);
    await page.getByText('הפגישה מוכנה.').waitFor();
    expect(await page.locator('.processing-step[data-state="done"]').count()).toBe(5);
    await page.getByRole('button', { name: 'פתיחת הפגישה' }).click();
    await page.waitForURL(/\/meetings\//);
    await page.getByRole('heading', { name: 'סיכום הפגישה' }).waitFor();
    await page.close();
  });
});

describe('a meeting\'s page', () => {
  it('shows the summary, and an edited output survives a reload', async () => {
    await seedMeetings();
    const page = await openSignedIn(desktop(), ALICE);
    await page.getByRole('row', { name: /סקירה רבעונית/ }).getByRole('cell').nth(2).click();
    await page.waitForURL(/\/meetings\//);
    await page.getByText('- שלב האפיון הסתיים').or(page.getByText('שלב האפיון הסתיים')).first().waitFor();
    expect(await page.locator('.summary-bullet').count()).toBeGreaterThanOrEqual(3);
    await shoot(page, 'detail');

    const keyPoints = page.locator('.output-card').filter({ has: page.getByRole('heading', { name: 'החלטות ונקודות מרכזיות' }) });
    await keyPoints.getByRole('button', { name: 'עריכה' }).click();
    await keyPoints.getByRole('textbox').fill('- הפיתוח נדחה בשבוע\n- <b>לא</b> HTML');
    await keyPoints.getByRole('button', { name: 'שמירה' }).click();
    await keyPoints.getByText('נערך').waitFor();

    await page.reload();
    await page.getByText('הפיתוח נדחה בשבוע').waitFor();
    // The service's text is drawn as text: the markup shows as written.
    await page.getByText('<b>לא</b> HTML').waitFor();
    await page.close();
  });
});

describe('the sample meeting', () => {
  it('stands above a new user\'s empty list, opens read-only, and its call to action starts a recording', async () => {
    const page = await openSignedIn(desktop(), ALICE);
    await page.getByRole('heading', { name: 'תעדו את הפגישה הראשונה שלכם' }).waitFor();
    const sampleRow = page.getByRole('row', { name: /פגישה לדוגמה/ });
    await sampleRow.waitFor();
    await shoot(page, 'home-empty');

    await sampleRow.getByRole('cell').nth(2).click();
    await page.waitForURL(/\/sample-meeting$/);
    await page.getByRole('heading', { name: 'החלטות ונקודות מרכזיות' }).waitFor();
    expect(await page.locator('.summary-bullet').count()).toBeGreaterThanOrEqual(6);
    await page.getByRole('tab', { name: 'תמלול' }).click();
    expect(await page.locator('.transcript-segment').count()).toBe(28);
    await page.getByRole('tab', { name: 'סיכום' }).click();
    await shoot(page, 'sample');

    await page.getByRole('button', { name: 'התחלת תיעוד' }).click();
    await page.waitForURL((url) => url.pathname === '/');
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'סגירת החלון' }).click();
    await dialog.waitFor({ state: 'detached' });

    await sampleRow.getByRole('button', { name: 'פעולות' }).click();
    await page.getByRole('menuitem', { name: 'הסתרת הדוגמה' }).click();
    await sampleRow.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'תעדו את הפגישה הראשונה שלכם' }).waitFor();
    expect(desktop().core.asked.has('set_setting')).toBe(true);
    await page.close();
  });
});
