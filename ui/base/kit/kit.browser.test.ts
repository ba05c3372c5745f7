import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SCREENSHOT_DIR, type ServedPage, servePage } from '../testing/browser';

let served: ServedPage;

beforeAll(async () => {
  served = await servePage();
  await mkdir(SCREENSHOT_DIR, { recursive: true });
});

afterAll(async () => {
  await served?.close();
});

describe('the kit in a real browser', () => {
  it.each([
    ['light', ''],
    ['dark', ''],
    ['light', 'dialog'],
    ['dark', 'dialog'],
  ])('renders right to left in the %s look (%s)', async (theme, view) => {
    const page = await served.context.newPage();
    await page.addInitScript((stored) => window.localStorage.setItem('mervalo.themePreference', stored), theme);
    await page.goto(`${served.url}/base/testing/kit-gallery.html${view ? `?view=${view}` : ''}`);
    await page.getByRole('heading', { name: 'הגדרות' }).waitFor();
    await page.evaluate(() => document.fonts.ready);

    // Start is the right-hand side: the page title stands right of its actions menu.
    const title = await page.getByRole('heading', { name: 'הגדרות' }).boundingBox();
    const menu = await page.getByRole('button', { name: 'פעולות' }).boundingBox();
    expect(title!.x).toBeGreaterThan(menu!.x);
    // Controls are at least 50 px high and pointer targets 44 px.
    const save = await page.getByRole('button', { name: 'שמירה', exact: true }).first().boundingBox();
    expect(save!.height).toBeGreaterThanOrEqual(50);
    // Hebrew text is set in Heebo.
    expect(await page.evaluate(() => document.fonts.check('17px "Heebo Variable"', 'שלום'))).toBe(true);

    if (view === 'dialog') {
      await expect(page.getByRole('dialog').getAttribute('aria-modal')).resolves.toBe('true');
      await page.keyboard.press('Tab');
    }
    await page.screenshot({ path: join(SCREENSHOT_DIR, `kit-${theme}${view ? `-${view}` : ''}.png`) });
    await page.close();
  });

  it('an actions menu opened lower on a scrolled page follows its trigger', async () => {
    const page = await served.context.newPage();
    await page.setViewportSize({ width: 900, height: 400 });
    await page.goto(`${served.url}/base/testing/kit-gallery.html`);
    const trigger = page.getByRole('button', { name: 'פעולות' });
    await trigger.click();
    const menu = page.getByRole('menu');
    // The list rises into place as it fades in; measure it once it stands still.
    await menu.evaluate((list) => Promise.all(list.getAnimations().map((animation) => animation.finished)));
    const offsetFromTrigger = async () => {
      const list = (await menu.boundingBox())!;
      const box = (await trigger.boundingBox())!;
      return { below: list.y - (box.y + box.height), endEdge: list.x - box.x, triggerY: box.y };
    };
    const before = await offsetFromTrigger();
    expect(before.below).toBeCloseTo(4, 0);
    expect(before.endEdge).toBeCloseTo(0, 0);
    await page.evaluate(() => document.querySelector('#root > div')!.scrollBy(0, 60));
    await expect.poll(async () => (await offsetFromTrigger()).triggerY).toBeLessThan(before.triggerY);
    await expect.poll(async () => Math.round((await offsetFromTrigger()).below)).toBe(4);
    await page.close();
  });

  it('stops every animation under reduced motion', async () => {
    const page = await served.context.newPage();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.goto(`${served.url}/base/testing/kit-gallery.html`);
    await page.getByRole('heading', { name: 'הגדרות' }).waitFor();
    const durations = await page.evaluate(() =>
      [...document.querySelectorAll('.animate-spin, .animate-recording-pulse')].map((e) => getComputedStyle(e).animationDuration),
    );
    expect(durations.length).toBeGreaterThan(0);
    expect(new Set(durations)).toEqual(new Set(['1e-06s']));
    await page.close();
  });
});
