// The settings page in the built page, in headless Chromium: every section in both themes, and the
// theme switch turning the whole window dark and back. With MERVALO_TEST_ARTIFACTS set, each
// section's screenshot is kept there.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openSignedIn, useDesktopPage } from '../../base/testing/desktop-page';
import { SETTINGS_SECTIONS } from './settings-sections';

const ALICE = 'alice@example.test';
const desktop = useDesktopPage(ALICE);
const artifacts = process.env.MERVALO_TEST_ARTIFACTS;

const backgroundOf = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((element) => getComputedStyle(element).backgroundColor);

/** Whether a CSS colour is dark: its mean channel below the middle. */
function isDark(colour: string): boolean {
  const channels = colour.match(/\d+(\.\d+)?/g)!.slice(0, 3).map(Number);
  return channels.reduce((sum, value) => sum + value, 0) / 3 < 128;
}

/** The contrast ratio of a text colour against its background, as the accessibility guidelines define it. */
function contrastRatio(text: string, background: string): number {
  const weights = [0.2126, 0.7152, 0.0722];
  const luminance = (colour: string) =>
    colour
      .match(/\d+(\.\d+)?/g)!
      .slice(0, 3)
      .reduce((sum, channel, index) => {
        const value = Number(channel) / 255;
        const linear = value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
        return sum + weights[index]! * linear;
      }, 0);
  const [one, other] = [luminance(text), luminance(background)];
  return (Math.max(one, other) + 0.05) / (Math.min(one, other) + 0.05);
}

const contrastOf = async (page: Page, selector: string) => {
  const { color, backgroundColor } = await page
    .locator(selector)
    .first()
    .evaluate((element) => {
      const style = getComputedStyle(element);
      return { color: style.color, backgroundColor: style.backgroundColor };
    });
  return contrastRatio(color, backgroundColor);
};

async function chooseTheme(page: Page, description: string) {
  await page.getByRole('radio', { name: description }).click();
}

describe('the settings page', () => {
  it('turns the whole window dark and back, and shows every section in both looks', async () => {
    const core = desktop().core;
    core.answers.set('list_audio_devices', ({ capture }) =>
      capture
        ? [{ id: 'alsa_input.usb-mic', name: 'USB Microphone', is_default: true }]
        : [{ id: 'alsa_output.pci-speakers', name: 'Built-in Speakers', is_default: true }],
    );
    core.answers.set('local_storage_usage', () => 734_003_200);
    core.answers.set('is_msix_packaged', () => false);
    core.answers.set('pending_discard_tombstones', () => []);
    const page = await openSignedIn(desktop(), ALICE);
    await page.goto(desktop().served.url + '/settings');

    await chooseTheme(page, 'ערכת נושא כהה');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    for (const part of ['.layout-frame', '.app-sidebar', '.settings-card']) expect(isDark(await backgroundOf(page, part)), part).toBe(true);
    expect(core.asked.has('set_setting')).toBe(true);
    // The chosen look and the current section stay readable on their tinted backgrounds.
    for (const chosen of ['.settings-theme-choice[aria-checked="true"]', '.settings-nav [aria-current="page"]']) {
      await expect.poll(() => contrastOf(page, chosen), { message: chosen }).toBeGreaterThanOrEqual(4.5);
    }

    for (const look of ['dark', 'light'] as const) {
      if (look === 'light') {
        await page.goto(desktop().served.url + '/settings');
        await chooseTheme(page, 'ערכת נושא בהירה');
        await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
        for (const part of ['.layout-frame', '.app-sidebar', '.settings-card']) expect(isDark(await backgroundOf(page, part)), part).toBe(false);
      }
      for (const section of SETTINGS_SECTIONS) {
        await page.goto(`${desktop().served.url}/settings?section=${section}`);
        await page.locator('.settings-nav [aria-current="page"]').waitFor();
        if (section === 'audio') await page.getByRole('option', { name: 'USB Microphone' }).waitFor({ state: 'attached' });
        if (artifacts) await page.screenshot({ path: join(artifacts, `settings-${section}-${look}.png`) });
      }
    }

    // The audio check while it listens to the computer's sound, after the microphone passed.
    core.answers.set('probe_audio_channel_live', ({ channel }) => (channel === 'microphone' ? 0.3 : new Promise(() => {})));
    await page.goto(`${desktop().served.url}/settings?section=audio`);
    await page.getByRole('button', { name: 'בדיקת שמע' }).click();
    await page.getByText('השמיעו סרטון או שיר עם קול במחשב.').waitFor();
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('mervalo:shell-event', { detail: { event: 'mervalo://audio-probe-level', payload: { channel: 'system', level: 0.2 } } })),
    );
    await page.getByRole('meter', { name: 'המשתתפים האחרים' }).and(page.locator('[aria-valuenow="44"]')).waitFor();
    if (artifacts) await page.screenshot({ path: join(artifacts, 'settings-audio-check-light.png') });
    await page.close();
  }, 180_000);
});
