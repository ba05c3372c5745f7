// People and companies in the built page, in headless Chromium, against the double of the service:
// a meeting assigned from its page (and the assignment rolled back when the service refuses it),
// and two entities merged on the entities screen.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { SCREENSHOT_DIR } from '../../base/testing/browser';
import { openSignedIn, useDesktopPage } from '../../base/testing/desktop-page';

const ALICE = 'alice@example.test';
const desktop = useDesktopPage(ALICE);

beforeAll(async () => {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
});

async function shoot(page: Page, name: string): Promise<void> {
  for (const theme of ['light', 'dark'] as const) {
    await page.evaluate((shown) => document.documentElement.setAttribute('data-theme', shown), theme);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `entities-${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
}

async function seed() {
  return desktop().control.seed({
    entities: [
      { user: ALICE, type: 'company', name: 'אקמה' },
      { user: ALICE, type: 'company', name: 'אקמה בע"מ' },
      { user: ALICE, type: 'person', name: 'דנה לוי' },
    ],
    meetings: [
      { user: ALICE, title: 'סקירה רבעונית', duration_seconds: 1800 },
      { user: ALICE, title: 'שיחת תמחור', entity: 'אקמה בע"מ', duration_seconds: 900 },
    ],
  });
}

const storedEntityOf = async (title: string) => (await desktop().control.table('meetings')).find((row) => row.title === title)?.entity_id ?? null;

describe('assigning a meeting', () => {
  it('links a meeting from its page through the picker, and a refused change shows the previous entity again', async () => {
    const seeded = await seed();
    const acme = seeded.entities.find((entity) => entity.name === 'אקמה')!.id;
    const page = await openSignedIn(desktop(), ALICE);
    await page.getByRole('row', { name: /סקירה רבעונית/ }).getByRole('cell').nth(2).click();
    await page.waitForURL(/\/meetings\//);

    await page.getByRole('button', { name: 'שיוך אדם או חברה' }).click();
    const dialog = page.getByRole('dialog', { name: 'שייכו את הפגישה לאדם או לחברה' });
    const picker = dialog.getByRole('combobox', { name: 'אדם או חברה' });
    await picker.fill('  אקמה ');
    const options = page.getByRole('listbox', { name: 'אדם או חברה' }).getByRole('option');
    await expect.poll(() => options.allInnerTexts()).toEqual(['הסרת השיוך', 'אקמה\nחברה', 'אקמה בע"מ\nחברה']);
    await page.waitForFunction(() => document.getAnimations().length === 0);
    await shoot(page, 'picker');
    await picker.press('ArrowDown');
    await picker.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await page.locator('.meeting-header .entity-label', { hasText: 'אקמה' }).waitFor();
    await expect.poll(() => storedEntityOf('סקירה רבעונית')).toBe(acme);

    await desktop().control.addFault({ method: 'PATCH', path: '/rest/v1/meetings', status: 503, times: 1 });
    await page.getByRole('button', { name: 'שינוי השיוך' }).click();
    await dialog.getByRole('combobox').fill('דנה');
    await page.getByRole('option', { name: /דנה לוי/ }).click();
    await page.getByRole('status').filter({ hasText: 'לא הצלחנו לעדכן את השיוך.' }).waitFor();
    await page.locator('.meeting-header .entity-label', { hasText: 'אקמה' }).waitFor();
    expect(await storedEntityOf('סקירה רבעונית')).toBe(acme);

    // The dialog stays open for another try. The same picker chooses the entity of a recording
    // started by hand.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('link', { name: 'חזרה לפגישות' }).click();
    await page.getByRole('button', { name: 'תיעוד חדש' }).click();
    const start = page.getByRole('dialog', { name: 'התחלת תיעוד' });
    await start.getByRole('combobox', { name: /אדם או חברה/ }).fill('רות');
    await page.getByRole('option', { name: "יצירת 'רות'" }).waitFor();
    await page.waitForFunction(() => document.getAnimations().length === 0);
    await shoot(page, 'new-recording');
    await page.close();
  });
});

describe('the entities screen', () => {
  it('lists the entities with their meeting counts and merges a duplicate into its twin', async () => {
    const seeded = await seed();
    const acme = seeded.entities.find((entity) => entity.name === 'אקמה')!.id;
    const page = await openSignedIn(desktop(), ALICE);
    await page.getByRole('link', { name: 'אנשים וחברות' }).click();
    await page.waitForURL(/\/entities$/);
    const card = (name: string) => page.locator('.entity-card').filter({ has: page.getByText(name, { exact: true }) });
    await card('אקמה בע"מ').getByText('פגישה אחת').waitFor();
    await shoot(page, 'list');

    await card('אקמה בע"מ').getByRole('button', { name: 'פעולות' }).click();
    await page.getByRole('menuitem', { name: 'מיזוג' }).click();
    const dialog = page.getByRole('dialog', { name: 'מיזוג כפילויות' });
    const target = dialog.getByRole('combobox', { name: 'לתוך' });
    // Only the other company is offered: a person cannot take a company's meetings.
    expect(await target.locator('option').allInnerTexts()).toEqual(['ללא', 'אקמה']);
    await target.selectOption({ label: 'אקמה' });
    await dialog.getByText('כל הפגישות של "אקמה בע"מ" יעברו אל "אקמה"').waitFor();
    await shoot(page, 'merge');
    await dialog.getByRole('button', { name: 'מיזוג' }).click();
    await dialog.waitFor({ state: 'detached' });
    await card('אקמה בע"מ').waitFor({ state: 'detached' });
    await card('אקמה').getByText('פגישה אחת').waitFor();
    expect(await storedEntityOf('שיחת תמחור')).toBe(acme);

    await card('אקמה').getByRole('link').click();
    await page.waitForURL(/\/entities\/.+/);
    await page.getByText('שיחת תמחור').waitFor();
    await page.getByText('חברה · פגישה אחת').waitFor();
    await shoot(page, 'entity');
    await page.close();
  });
});
